/*
 * Turns the values of one int or bool parameter into combo box items and keeps the box and the
 * element in step. Binding an element rebuilds the items and then refreshes, so a selection is
 * looked up among current items. Engine changes are shown silently, while a user's pick comes back
 * through the listener callback and is written to the element. Both directions share one
 * numbering: an item id is the value minus the minimum plus 1, which keeps id 0 free for "nothing
 * selected". The popup menu is built anew at each opening, flat or as a tree of path parts.
 */
#include "ui/widgets/ParamComboBox.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "ui/widgets/MenuRunner.h"

namespace zeq
{

// ----- menu trees --------------------------------------------------------------------------------------

namespace
{

// Keeps empty parts: "A//B" cut at "/" gives "A", "" and "B". Even an empty text yields one token,
// so buildPathMenuTree reaches a last part for each value.
juce::StringArray splitAt(const juce::String& text, const juce::String& separator)
{
    juce::StringArray tokens;
    // An empty separator could match without moving start forward, so the whole text becomes the
    // only token.
    if (separator.isEmpty())
    {
        tokens.add(text);
        return tokens;
    }
    int start = 0;
    for (;;)
    {
        const int at = text.indexOf(start, separator);
        if (at < 0)
        {
            tokens.add(text.substring(start));
            return tokens;
        }
        tokens.add(text.substring(start, at));
        start = at + separator.length();
    }
}

// Finds the child or creates it, so values that share a folder meet in one submenu. New children
// go to the end, which keeps the menu in the order of the values.
boost::shared_ptr<MenuNode> childNamed(MenuNode& node, const juce::String& name)
{
    for (const auto& child : node.children)
        if (child->name == name)
            return child;
    auto child = boost::shared_ptr<MenuNode>(new MenuNode);
    child->name = name;
    node.children.push_back(child);
    return child;
}

} // namespace

bool isSeparatorText(const juce::String& text)
{
    return text.startsWith("--") && text.endsWith("-");
}

boost::shared_ptr<MenuNode> buildPathMenuTree(const std::vector<PathMenuValue>& values,
                                              const juce::String& separator, int selectedId)
{
    auto root = boost::shared_ptr<MenuNode>(new MenuNode);
    for (const PathMenuValue& value : values)
    {
        // Id 0 means no selection, so an entry with id 0 is not ticked even when selectedId is 0
        // too.
        const bool selected = value.itemId != 0 && value.itemId == selectedId;
        const juce::StringArray tokens = splitAt(value.text, separator);
        MenuNode* node = root.get();
        for (int k = 0; k < tokens.size(); ++k)
        {
            auto child = childNamed(*node, tokens[k]);
            if (k == tokens.size() - 1)
            {
                child->itemId = value.itemId;
                child->enabled = value.enabled;
                child->ticked = selected;
            }
            else
            {
                child->enabled = true;
                // A folder keeps a tick it already has, since later unselected values pass through
                // it too: with "A/B" selected and "A/C" after it, A stays ticked and C does not.
                child->ticked = child->ticked || selected;
            }
            node = child.get();
        }
    }
    return root;
}

juce::PopupMenu menuFromTree(const MenuNode& root, bool separatorItems)
{
    juce::PopupMenu menu;
    for (const auto& child : root.children)
    {
        if (child->children.empty())
        {
            if (separatorItems && child->itemId != 0 && isSeparatorText(child->name))
                menu.addSeparator();
            else
                menu.addItem(child->itemId, child->name, child->enabled, child->ticked);
        }
        else
            menu.addSubMenu(child->name, menuFromTree(*child, separatorItems), child->enabled, juce::Image(),
                            child->ticked);
    }
    return menu;
}

// ----- the combo box -----------------------------------------------------------------------------------

ParamComboBox::ParamComboBox(EngineProxy& proxy)
    : juce::ComboBox("ParamComboBox"), SimpleElementParameterView(proxy)
{
    setEnabled(false);
    // The box listens to itself: a pick comes back through comboBoxChanged, which does the write.
    addListener(this);
}

ParamComboBox::ParamComboBox(EngineProxy& proxy, const Path& path, unsigned id) : ParamComboBox(proxy)
{
    setParameter(path, id);
}

ParamComboBox::~ParamComboBox()
{
    // The panel slot was built with a reference to this box, so it is closed while the box is
    // still whole.
    panel.close();
    removeListener(this);
    unwatchAllParameters();
}

void ParamComboBox::setFormatter(std::unique_ptr<ParamValueFormatter> f)
{
    // A null formatter brings back the description's texts. Items hold finished texts, so they are
    // rebuilt before the refresh selects one.
    formatter = std::move(f);
    if (element != nullptr)
    {
        rebuildItems();
        refresh();
    }
}

void ParamComboBox::setExternalMenu(bool external)
{
    externalMenu = external;
    clear(juce::dontSendNotification);
    if (!external)
        rebuildItems();
    if (element != nullptr)
        refresh();
}

void ParamComboBox::setVisibleWhenUnbound(bool visible)
{
    visibleWhenUnbound = visible;
    if (element == nullptr)
        setVisible(visible);
}

void ParamComboBox::setImage(const juce::Image& newImage)
{
    image = newImage;
    showLabel();
    repaint();
}

void ParamComboBox::showLabel()
{
    // The text label is the box's child; a picture replaces the whole box.
    for (int i = 0; i < getNumChildComponents(); ++i)
        if (auto* label = dynamic_cast<juce::Label*>(getChildComponent(i)))
            label->setVisible(!image.isValid());
}

void ParamComboBox::lookAndFeelChanged()
{
    // The base call may replace the text label, so its visibility has to be set again afterwards.
    juce::ComboBox::lookAndFeelChanged();
    showLabel();
}

void ParamComboBox::setDeferredChange(bool deferred)
{
    writeMode.setOverride(deferred);
}

int ParamComboBox::getMenuItemHeight() const
{
    const juce::var* height = getProperties().getVarPointer("menuHeight");
    return height != nullptr ? static_cast<int>(*height) : getHeight();
}

// ----- items -------------------------------------------------------------------------------------------

juce::String ParamComboBox::valueText(int value) const
{
    if (formatter != nullptr)
        return formatter->formatInt(element, value).toJuce();
    return ParameterRegistry::instance().findInt(parameterId).valueToText(element, value).toJuce();
}

// The id is tied to the value, not to the position in the list: with a minimum of -2, value 0 gets
// id 3. Values left out below leave a gap in the ids, so onIntChanged and comboBoxChanged can
// convert by arithmetic alone.
void ParamComboBox::addIntItems()
{
    const auto& d = ParameterRegistry::instance().findInt(parameterId);
    if (d.maximum < d.minimum)
        return;
    const juce::String separator = pathSeparator.toJuce();
    // Counted in long long, because an int would overflow when stepping past a maximum of INT_MAX.
    for (long long v = d.minimum; v <= d.maximum; ++v)
    {
        const int value = static_cast<int>(v);
        const int id = static_cast<int>(v - d.minimum + 1);
        juce::String text = valueText(value);
        if (pathItems)
        {
            // The closed box shows just the last part, "Name" for "Folder/Sub/Name". An empty
            // separator means no cut.
            const int at = separator.isEmpty() ? -1 : text.lastIndexOf(separator);
            if (at >= 0)
                text = text.substring(at + separator.length());
        }
        else if (separatorItems && formatter == nullptr && v != d.minimum && isSeparatorText(text))
        {
            // The line uses up the value's id without making an item. The first value cannot
            // become a line, and a formatter's texts are taken as plain items.
            addSeparator();
            continue;
        }
        if (text.isEmpty())
            continue;
        addItem(text, id);
    }
}

void ParamComboBox::addBoolItems()
{
    const auto& d = ParameterRegistry::instance().findBool(parameterId);
    auto text = [&](bool v)
    {
        return (formatter != nullptr ? formatter->formatBool(element, v) : d.valueToText(element, v))
            .toJuce();
    };
    // The order matters: onBoolChanged relies on ids 1 and 2, comboBoxChanged on index 1 meaning
    // true.
    addItem(text(false), 1);
    addItem(text(true), 2);
}

void ParamComboBox::rebuildItems()
{
    clear(juce::dontSendNotification);
    if (element == nullptr)
        return;
    if (kind == IntKind)
        addIntItems();
    else if (kind == BoolKind)
        addBoolItems();
}

// ----- engine to combo box -----------------------------------------------------------------------------

void ParamComboBox::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    if (element == nullptr)
        clear(juce::dontSendNotification);
    showBinding(*this, element != nullptr, visibleWhenUnbound);
    if (element == nullptr)
        return;
    switch (kind)
    {
    case IntKind:
    case BoolKind:
        writeMode.follow(parameterId);
        // The items must exist before the refresh below, which selects one by its id.
        rebuildItems();
        break;
    case StringKind:
        clear(juce::dontSendNotification);
        break;
    default:
        setEnabled(false);
        break;
    }
    refresh();
}

void ParamComboBox::onIntChanged(const ParameterChange<int>& change)
{
    // Engine changes are dropped while the button is down, so the selection does not move under
    // the user's hand.
    if (mouseHeld || change.id != parameterId)
        return;
    const auto& d = ParameterRegistry::instance().findInt(parameterId);
    // Widened before the subtraction, as a large value minus a negative minimum may not fit an
    // int. An id that has no item leaves the box blank.
    setSelectedId(static_cast<int>(static_cast<long long>(change.value) - d.minimum + 1),
                  juce::dontSendNotification);
}

void ParamComboBox::onBoolChanged(const ParameterChange<bool>& change)
{
    if (mouseHeld || change.id != parameterId)
        return;
    setSelectedId(change.value ? 2 : 1, juce::dontSendNotification);
}

void ParamComboBox::onStringChanged(const ParameterChange<String>& change)
{
    if (mouseHeld || change.id != parameterId)
        return;
    const juce::String text = change.value.toJuce();
    for (int i = 0; i < getNumItems(); ++i)
        if (getItemText(i) == text)
        {
            setSelectedItemIndex(i, juce::dontSendNotification);
            return;
        }
    // No items stand for String values: the box shows the text itself.
    setText(text, juce::dontSendNotification);
}

// ----- combo box to engine -----------------------------------------------------------------------------

void ParamComboBox::comboBoxChanged(juce::ComboBox*)
{
    // A negative index means that no item is selected, as after a clear, so there is no value to
    // write.
    if (element == nullptr || getSelectedItemIndex() < 0)
        return;
    EngineProxy& proxy = getProxy();
    // Held locally so that both gesture signals name the same element, even if the binding changes
    // during the write.
    Element* target = element;
    proxy.gestureBegan.emit(*target, parameterId);
    if (kind == IntKind)
    {
        const auto& d = ParameterRegistry::instance().findInt(parameterId);
        // Undoes the id numbering: id 3 with a minimum of -2 gives 3 - 2 - 1 = 0.
        target->changeIntParameter(parameterId, getSelectedId() + d.minimum - 1, writeMode.isDeferred());
    }
    else if (kind == BoolKind)
        target->changeBoolParameter(parameterId, getSelectedItemIndex() == 1, writeMode.isDeferred());
    proxy.gestureEnded.emit(*target, parameterId);
}

// ----- popup -------------------------------------------------------------------------------------------

juce::PopupMenu ParamComboBox::buildPopupMenu()
{
    const int selected = getSelectedId();
    if (pathItems && kind == IntKind && element != nullptr)
    {
        const auto& d = ParameterRegistry::instance().findInt(parameterId);
        std::vector<PathMenuValue> values;
        for (long long i = 0; i <= static_cast<long long>(d.maximum) - d.minimum; ++i)
        {
            PathMenuValue v;
            v.itemId = getItemId(static_cast<int>(i));
            v.enabled = isItemEnabled(v.itemId);
            v.text = d.valueToText(element, static_cast<int>(d.minimum + i)).toJuce();
            values.push_back(v);
        }
        return menuFromTree(*buildPathMenuTree(values, pathSeparator.toJuce(), selected), separatorItems);
    }
    // Works on a copy, submenus included, so the ticks do not reach the box's own menu.
    juce::PopupMenu menu = *getRootMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        auto& item = it.getItem();
        // With nothing selected, selected is 0; without this test, entries that carry no id would
        // all be ticked.
        if (item.itemID != 0)
            item.isTicked = item.itemID == selected;
    }
    return menu;
}

void ParamComboBox::showPopup()
{
    juce::PopupMenu menu = buildPopupMenu();
    menu.setLookAndFeel(&getLookAndFeel());
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(this)
                             .withItemThatMustBeVisible(getSelectedId())
                             .withMinimumWidth(getWidth())
                             .withMaximumNumColumns(1)
                             .withStandardItemHeight(getMenuItemHeight());
    const bool ownMenu = !pathItems;
    // The box may be deleted while the menu is open, so the callback holds a SafePointer and tests
    // it before use.
    showMenu(menu, options,
             [safe = juce::Component::SafePointer<ParamComboBox>(this), ownMenu](int result)
             {
                 if (safe == nullptr)
                     return;
                 // Tells the box that its popup is gone; until then JUCE takes the menu as active
                 // and opens no new one on a click.
                 safe->hidePopup();
                 if (ownMenu)
                     safe->getRootMenu()->setLookAndFeel(nullptr);
                 // Result 0 is a menu closed without a pick. The notification leads to
                 // comboBoxChanged and so to the write.
                 if (result != 0)
                     safe->setSelectedId(result, juce::sendNotificationAsync);
             });
}

// ----- mouse and keys ----------------------------------------------------------------------------------

void ParamComboBox::mouseDown(const juce::MouseEvent& e)
{
    // Set ahead of the early returns, so it covers each kind of click until mouseUp clears it.
    mouseHeld = true;
    if (!e.mods.isRightButtonDown() || !editionPanelEnabled)
    {
        if (!externalMenu)
            juce::ComboBox::mouseDown(e);
        return;
    }
    if (kind == StringKind)
        return;
    openEditionPanelFor(panel, *this,
                        e.mods.isAltDown() ? EditionPanelMode::midiModulation : EditionPanelMode::midiControl,
                        panelShowsHostAutomation);
}

void ParamComboBox::mouseUp(const juce::MouseEvent& e)
{
    mouseHeld = false;
    juce::ComboBox::mouseUp(e);
}

bool ParamComboBox::keyPressed(const juce::KeyPress& key)
{
    // Returning false while the keyboard is off lets the key travel on to the parent components.
    return keyboardEnabled && juce::ComboBox::keyPressed(key);
}

bool ParamComboBox::keyStateChanged(bool isKeyDown)
{
    return keyboardEnabled && juce::ComboBox::keyStateChanged(isKeyDown);
}

void ParamComboBox::paint(juce::Graphics& g)
{
    // Children are painted after their parent, so this relies on showLabel having hidden the text
    // label for the same condition.
    if (image.isValid())
    {
        g.drawImageWithin(image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::fillDestination);
        return;
    }
    juce::ComboBox::paint(g);
}

} // namespace zeq
