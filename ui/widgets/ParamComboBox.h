#pragma once

#include "engine/proxy/ElementView.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/ParamValueFormatter.h"
#include "ui/widgets/ParamWidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zeq
{

// One entry of a combo box's menu tree: an item, or a submenu when it has children.
struct MenuNode
{
    juce::String name;
    int itemId = 0;
    bool enabled = true;
    bool ticked = false;
    std::vector<boost::shared_ptr<MenuNode>> children;
};

// The values of an int parameter whose names read as paths ("Folder/Sub/Name"), as a tree: each
// value's name is split at the separator; the last part is an item, the others submenus, ticked
// along the path of the selected value.
struct PathMenuValue
{
    juce::String text;
    int itemId = 0;
    bool enabled = true;
};
boost::shared_ptr<MenuNode> buildPathMenuTree(const std::vector<PathMenuValue>& values,
                                              const juce::String& separator, int selectedId);
// The tree as a menu; with separator items a leaf named "--...-" becomes a separator line.
juce::PopupMenu menuFromTree(const MenuNode& root, bool separatorItems);

// Whether an item text stands for a separator line: "--" at the start and "-" at the end.
bool isSeparatorText(const juce::String& text);

// A combo box whose items are the values of one int or bool parameter of the element at a path
// (a String parameter is only shown). Picking an item writes it inside one host change gesture;
// engine-side changes select the item (not while the mouse holds the box). Path-like value
// names can show as a tree of submenus; the box can draw a picture instead of itself; a right
// click may open the parameter's edition settings panel. Menus go through the menu runner.
// Message thread only.
class ParamComboBox : public juce::ComboBox,
                      public SimpleElementParameterView,
                      public juce::ComboBox::Listener
{
public:
    explicit ParamComboBox(EngineProxy& proxy);
    ParamComboBox(EngineProxy& proxy, const Path& path, unsigned id);
    ~ParamComboBox() override;

    // Item texts from the formatter; clears and rebuilds the items when bound.
    void setFormatter(std::unique_ptr<ParamValueFormatter> formatter);
    // While on, a left click opens no menu (the owner shows its own).
    void setExternalMenu(bool external);
    void setVisibleWhenUnbound(bool visible);
    void setPathItems(bool on) { pathItems = on; }
    void setSeparatorItems(bool on) { separatorItems = on; }
    void setPathSeparator(const String& separator) { pathSeparator = separator; }
    // Drawn over the whole box instead of the box itself; a null picture restores the box.
    void setImage(const juce::Image& image);
    void setKeyboardEnabled(bool on) { keyboardEnabled = on; }
    void setEditionPanelEnabled(bool on) { editionPanelEnabled = on; }
    void setPanelShowsHostAutomation(bool on) { panelShowsHostAutomation = on; }
    // Overrides the write mode the description asks for (true: queued for the render thread).
    void setDeferredChange(bool deferred);

    bool isDeferredChange() const noexcept { return writeMode.isDeferred(); }
    bool hasExternalMenu() const noexcept { return externalMenu; }
    juce::Component* getEditionPanel() const noexcept { return panel.getPanel(); }
    // The item height of the popup: the "menuHeight" property, else the box's height.
    int getMenuItemHeight() const;
    // The menu the popup shows now.
    juce::PopupMenu buildPopupMenu();

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;
    void showPopup() override;
    void lookAndFeelChanged() override;

    void onElementBound(const ElementBinding& binding) override;
    void onIntChanged(const ParameterChange<int>& change) override;
    void onBoolChanged(const ParameterChange<bool>& change) override;
    void onStringChanged(const ParameterChange<String>& change) override;

    void comboBoxChanged(juce::ComboBox*) override;

private:
    void rebuildItems();
    void addIntItems();
    void addBoolItems();
    juce::String valueText(int value) const;
    void showLabel();

    std::unique_ptr<ParamValueFormatter> formatter;
    juce::Image image;
    WriteMode writeMode;
    String pathSeparator = String("/");
    bool pathItems = false;
    bool externalMenu = false;
    bool visibleWhenUnbound = true;
    bool editionPanelEnabled = true;
    bool panelShowsHostAutomation = true;
    bool keyboardEnabled = false;
    bool separatorItems = false;
    bool mouseHeld = false;
    EditionPanelSlot panel{*this};
};

} // namespace zeq
