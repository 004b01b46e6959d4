/*
 * Builds the content of the standalone settings dialog and finishes the state-file choosers. The
 * pages keep a reference to the holder and work on its device manager, mute value and routing
 * tables directly, so the holder has to outlive them. An edit in a routing table goes straight
 * into the holder's connections, with no apply step. In the other direction, a change broadcast by
 * the device manager makes the routing page rebuild those connections and then refresh its tables.
 * The state functions record the chosen file in the holder first, then write or read it, and
 * report failure in a message box.
 */
#include "host/standalone/StandaloneSettingsPages.h"

#include "host/standalone/StandalonePluginHolder.h"

namespace zeq
{
namespace
{

// A rebuilt routing table: channel k to device channel k modulo the device's channels.
std::vector<int32_t> defaultRouting(int pluginChannels, int deviceChannels)
{
    // Every entry starts as -1, meaning not connected, and stays so when the device has no
    // channels. With 4 plug-in channels and 2 device channels the result is 0, 1, 0, 1. A negative
    // channel count gives an empty table.
    std::vector<int32_t> table(size_t(std::max(0, pluginChannels)), -1);
    if (deviceChannels > 0)
        for (size_t k = 0; k < table.size(); ++k)
            table[k] = int32_t(int(k) % deviceChannels);
    return table;
}

void warn(const juce::String& title, const juce::String& message)
{
    // Returns at once; the box is shown asynchronously, so callers carry on before the user has
    // answered.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}

} // namespace

std::unique_ptr<juce::Component> createSettingsDialogContent(StandalonePluginHolder& holder,
                                                             int inputChannels, int outputChannels)
{
    auto tabs = std::make_unique<juce::TabbedComponent>(juce::TabbedButtonBar::TabsAtTop);
    tabs->setColour(juce::TabbedComponent::backgroundColourId,
                    holder.settingsLookAndFeel.findColour(juce::ResizableWindow::backgroundColourId));
    // The final true hands the page to the tab component, which deletes it along with the tab.
    tabs->addTab(
        "Device", juce::Colour(0xff333333),
        new AudioMidiDeviceSettingsComponent(holder, holder.deviceManager, inputChannels, outputChannels),
        true);
    tabs->addTab("Routing", juce::Colour(0xff555555), new RoutingSettingsComponent(holder), true);
    tabs->setSize(500, 550);
    return tabs;
}

void completeStateSave(StandalonePluginHolder& holder, const juce::FileChooser& chooser)
{
    // A dismissed chooser yields an empty File, which the overload below takes as the sign to do
    // nothing.
    completeStateSave(holder, chooser.getResult());
}

void completeStateLoad(StandalonePluginHolder& holder, const juce::FileChooser& chooser)
{
    completeStateLoad(holder, chooser.getResult());
}

void completeStateSave(StandalonePluginHolder& holder, const juce::File& chosen)
{
    if (chosen == juce::File())
        return; // dismissed
    // Recorded before the write, so the file is remembered even if saving then fails.
    holder.setLastFile(chosen);
    juce::MemoryBlock data;
    if (holder.processor != nullptr)
        holder.processor->getStateInformation(data);
    // Without a plug-in the test stops at its first half: the chosen file is left untouched and
    // the user gets the same warning as for a failed write.
    if (holder.processor == nullptr || !chosen.replaceWithData(data.getData(), data.getSize()))
        warn(TRANS("Error whilst saving"), TRANS("Couldn't write to the specified file!"));
}

void completeStateLoad(StandalonePluginHolder& holder, const juce::File& chosen)
{
    if (chosen == juce::File())
        return; // dismissed
    holder.setLastFile(chosen);
    // One warning covers both reasons for false: no plug-in to receive the state, or a file that
    // cannot be read.
    if (!holder.restoreStateFile(chosen))
        warn(TRANS("Error whilst loading"), TRANS("Couldn't read from the specified file!"));
}

} // namespace zeq

// ----- device page -----------------------------------------------------------------------------

AudioMidiDeviceSettingsComponent::AudioMidiDeviceSettingsComponent(zeq::StandalonePluginHolder& h,
                                                                   juce::AudioDeviceManager& manager,
                                                                   int inputChannels, int outputChannels)
    : holder(h), selector(manager, inputChannels, inputChannels > 0 ? 1000 : 0, outputChannels,
                          outputChannels > 0 ? 1000 : 0, true,
                          h.processor != nullptr && h.processor->producesMidi(), false, false)
{
    setLookAndFeel(&holder.settingsLookAndFeel);
    setOpaque(true);
    muteSwitch.setClickingTogglesState(true);
    // Switch and holder now share one underlying value, so a change on either side shows on the
    // other without a listener here.
    muteSwitch.getToggleStateValue().referTo(holder.shouldMuteInput);
    addAndMakeVisible(selector);
    if (holder.processorHasPotentialFeedbackLoop)
    {
        addAndMakeVisible(feedbackLabel);
        addAndMakeVisible(muteSwitch);
        feedbackLabel.attachToComponent(&muteSwitch, true);
    }
}

AudioMidiDeviceSettingsComponent::~AudioMidiDeviceSettingsComponent()
{
    // The look and feel belongs to the holder, so the page lets go of it before its own teardown.
    setLookAndFeel(nullptr);
}

void AudioMidiDeviceSettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour::greyLevel(0.2f));
}

void AudioMidiDeviceSettingsComponent::resized()
{
    auto r = getLocalBounds();
    if (holder.processorHasPotentialFeedbackLoop)
    {
        // The mute strip takes one and a half control heights. With a control height of 20 and a
        // width of 500, the switch sits at x 175, y 10, 300 wide and 20 high, and the selector
        // starts at y 30. The free 35% on the left holds the attached label.
        const int h = selector.getControlHeight();
        r.removeFromTop(std::min(h, r.getHeight()));
        muteSwitch.setBounds(int(0.35f * float(getWidth())), h / 2, int(0.6f * float(getWidth())), h);
        r.removeFromTop(std::min(h / 2, r.getHeight()));
    }
    selector.setBounds(r);
}

void AudioMidiDeviceSettingsComponent::childBoundsChanged(juce::Component* child)
{
    if (child != &selector)
        return;
    const int h = selector.getControlHeight();
    // The page follows the selector's height and adds the same strip that resized() takes off.
    // With a control height of 20, a selector of 400 makes the page 430, and resized() gives the
    // selector 400 again, so the exchange settles. The two formulas must stay in step.
    setSize(getWidth(), selector.getHeight() + (holder.processorHasPotentialFeedbackLoop ? h + h / 2 : 0));
}

// ----- routing tables --------------------------------------------------------------------------

RoutingSettingsComponentList::RoutingSettingsComponentList(zeq::StandalonePluginHolder& h, bool output)
    : juce::TableListBox("Routing", nullptr), holder(h),
      routing(output ? &h.outputConnections : &h.inputConnections), isOutput(output)
{
    setModel(this);
}

RoutingSettingsComponentList::~RoutingSettingsComponentList() = default;

int RoutingSettingsComponentList::getNumRows()
{
    // Read live from the holder's table, so whoever replaces that table must call updateContent()
    // afterwards.
    return routing->size();
}

void RoutingSettingsComponentList::paintRowBackground(juce::Graphics& g, int row, int, int, bool)
{
    g.fillAll(juce::Colour((row % 2) != 0 ? 0x33000000u : 0x1a000000u));
}

// Rows count through all buses of the direction in order. With a stereo bus followed by a mono
// one, row 2 passes the first bus, start becomes 2, and the name comes from channel 0 of the
// second. A row beyond the last bus, or a missing plug-in, gives an empty name.
juce::String RoutingSettingsComponentList::channelName(int row) const
{
    auto* processor = holder.processor.get();
    if (processor == nullptr)
        return {};
    int start = 0;
    for (int b = 0; b < processor->getBusCount(!isOutput); ++b)
    {
        auto* bus = processor->getBus(!isOutput, b);
        const auto set = bus->getCurrentLayout();
        if (row < start + set.size())
            return bus->getName() + " " +
                   juce::AudioChannelSet::getChannelTypeName(set.getTypeOfChannel(row - start));
        start += set.size();
    }
    return {};
}

void RoutingSettingsComponentList::paintCell(juce::Graphics& g, int row, int columnId, int width, int height,
                                             bool)
{
    // Column 2 is filled by the combo box from refreshComponentForCell().
    if (columnId != 1)
        return;
    g.setColour(findColour(juce::ListBox::textColourId));
    g.drawText(channelName(row), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

juce::Component* RoutingSettingsComponentList::refreshComponentForCell(int row, int columnId, bool,
                                                                       juce::Component* existing)
{
    if (columnId != 2)
    {
        // The list gives up ownership of the existing component here: it must be either returned
        // for reuse or deleted.
        delete existing;
        return nullptr;
    }
    auto* box = dynamic_cast<juce::ComboBox*>(existing);
    if (box == nullptr)
    {
        delete existing;
        box = new juce::ComboBox("Physical Output");
        box->addListener(this);
    }
    else
    {
        box->clear(juce::sendNotificationAsync);
    }
    // Combo box id 0 means nothing selected, so ids start at 1 for "None" and device channel k
    // gets k + 2.
    box->addItem("None", 1);
    // Set on every refresh, because a reused box may now stand for another row.
    box->getProperties().set("row", row);
    if (auto* device = holder.deviceManager.getCurrentAudioDevice())
    {
        const auto names = isOutput ? device->getOutputChannelNames() : device->getInputChannelNames();
        for (int k = 0; k < names.size(); ++k)
            box->addItem(names[k], k + 2);
        const int entry = routing->get(row);
        // Entry 1 selects id 3. An entry of -1, or one past the current device's channels, shows
        // as "None".
        box->setSelectedId(entry >= 0 && entry < names.size() ? entry + 2 : 1, juce::dontSendNotification);
    }
    return box;
}

void RoutingSettingsComponentList::comboBoxChanged(juce::ComboBox* box)
{
    const int row = box->getProperties()["row"];
    // Undoes the id offset: id 3 stores device channel 1, and "None" (id 1) stores -1.
    routing->set(row, box->getSelectedId() - 2);
}

// ----- routing page ----------------------------------------------------------------------------

namespace
{

// The caller takes ownership of the returned table. Column ids 1 and 2 are the ones paintCell()
// and refreshComponentForCell() test for.
RoutingSettingsComponentList* makeTable(zeq::StandalonePluginHolder& holder, bool output)
{
    auto* table = new RoutingSettingsComponentList(holder, output);
    table->setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff555555));
    table->setColour(juce::ListBox::outlineColourId, juce::Colour(0xff000000));
    table->setColour(juce::ListBox::textColourId, juce::Colour(0xffffffff));
    table->setHeaderHeight(23);
    table->setRowHeight(20);
    auto& header = table->getHeader();
    header.addColumn(output ? "Plugin Output" : "Plugin Input", 1, 100, 30, -1,
                     juce::TableHeaderComponent::defaultFlags);
    header.addColumn(output ? "Physical Output" : "Physical Input", 2, 100, 30, -1,
                     juce::TableHeaderComponent::defaultFlags);
    header.setStretchToFitActive(true);
    return table;
}

} // namespace

RoutingSettingsComponent::RoutingSettingsComponent(zeq::StandalonePluginHolder& h) : holder(h)
{
    holder.deviceManager.addChangeListener(this);
    outputTable = makeTable(holder, true);
    addAndMakeVisible(outputTable);
    auto* processor = holder.processor.get();
    // Only the first input bus is checked; if it is missing or has no channels, inputTable stays
    // null, which the other methods test for.
    if (processor != nullptr && processor->getBusCount(true) > 0 &&
        processor->getChannelCountOfBus(true, 0) > 0)
    {
        inputTable = makeTable(holder, false);
        addAndMakeVisible(inputTable);
    }
}

RoutingSettingsComponent::~RoutingSettingsComponent()
{
    holder.deviceManager.removeChangeListener(this);
    // The tables are held as raw pointers and owned as child components, so they are freed here.
    deleteAllChildren();
}

void RoutingSettingsComponent::resized()
{
    if (inputTable != nullptr)
    {
        inputTable->setBounds(0, 0, getWidth(), getHeight() / 2);
        outputTable->setBounds(0, getHeight() / 2, getWidth(), getHeight() / 2);
    }
    else
    {
        outputTable->setBounds(getLocalBounds());
    }
    // The scroll bar's width is left out so that it does not cover the second column.
    for (auto* table : {outputTable, inputTable})
        if (table != nullptr)
            table->getHeader().resizeAllColumnsToFit(table->getWidth() -
                                                     table->getVerticalScrollBar().getWidth());
}

void RoutingSettingsComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    auto* processor = holder.processor.get();
    if (processor == nullptr)
        return;
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    // These count all channels the device names. Without a device the count is 0, and
    // defaultRouting() then disconnects every channel.
    const int o = device != nullptr ? device->getOutputChannelNames().size() : 0;
    const int i = device != nullptr ? device->getInputChannelNames().size() : 0;
    // Replaces any routing the user picked. The table is assigned before updateContent(), which
    // reads the row count and entries from it.
    holder.outputConnections.assign(zeq::defaultRouting(processor->getTotalNumOutputChannels(), o));
    outputTable->updateContent();
    if (inputTable != nullptr)
    {
        holder.inputConnections.assign(zeq::defaultRouting(processor->getTotalNumInputChannels(), i));
        inputTable->updateContent();
    }
}
