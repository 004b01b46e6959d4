/*
 * Checks a label that mirrors one property of an element, given by the element's path and the
 * property's name. Property changes show at once, whereas elements that come, go or are exchanged
 * for another path are followed only after settling. Whenever the element or the property is
 * absent, the label falls back to its default text.
 */
#include "WidgetTestSupport.h"

#include "ui/widgets/ElementPropertyLabel.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

class ElementPropertyLabelTest : public WidgetTest
{
};

// Wraps the text visibly, so formatted and raw text can be told apart.
struct Brackets : PropertyValueFormatter
{
    String format(Element*, const String& text) const override { return String("[%1]").arg(text); }
};

struct Upper : PropertyValueFormatter
{
    String format(Element*, const String& text) const override { return text.toUpperCase(); }
};

} // namespace

TEST_F(ElementPropertyLabelTest, FollowsItsPropertyOnly)
{
    ElementPropertyLabel label(*fx.proxy, Path("/Fx"), String("PresetPath"));
    EXPECT_EQ(label.getName(), "ElementPropertyLabel");
    EXPECT_EQ(label.getText(), "");
    label.setDefaultText(String("default"));
    EXPECT_EQ(label.getText(), "default"); // bound, but without the property

    probe()->setProperty(String("PresetPath"), ElementProperty(String("a/b.fxps"), true, 1));
    EXPECT_EQ(label.getText(), "a/b.fxps");
    probe()->setProperty(String("Other"), ElementProperty(String("x")));
    // A change to another property of the same element leaves the text alone.
    EXPECT_EQ(label.getText(), "a/b.fxps");
    EXPECT_TRUE(label.getTooltip().isEmpty()); // the raw text is no tooltip unless asked

    label.setShowTooltip(true);
    label.setFormatter(std::make_unique<Brackets>());
    EXPECT_EQ(label.getText(), "[a/b.fxps]");
    // The tooltip shows the raw value, not the formatted one.
    EXPECT_EQ(label.getTooltip(), "a/b.fxps");
    // Replacing the formatter reformats the current value without waiting for the property to
    // change.
    label.setFormatter(std::make_unique<Upper>());
    EXPECT_EQ(label.getText(), "A/B.FXPS");

    probe()->removeProperty(String("PresetPath"));
    // The upper-case formatter is still set, so this also shows that the default text is not
    // formatted.
    EXPECT_EQ(label.getText(), "default");
    EXPECT_TRUE(label.getTooltip().isEmpty());
}

TEST_F(ElementPropertyLabelTest, DefaultWhileTheElementIsGoneAndTheValueWhenItComesBack)
{
    ElementPropertyLabel label(*fx.proxy);
    label.setDefaultText(String("none"));
    // Binding after construction has to work like binding through the constructor.
    label.setElementProperty(Path("/Fx"), String("Name"));
    probe()->setProperty(String("Name"), ElementProperty(String("first")));
    EXPECT_EQ(label.getText(), "first");

    fx.removeProbe();
    // The label learns of the removal only once pending work has run.
    ASSERT_TRUE(settle());
    EXPECT_EQ(label.getText(), "none");

    // This is a new element at the old path. The label must connect to it by path, and must not
    // bring back the value it showed for the previous one.
    ProbeElement* again = fx.addProbe();
    ASSERT_TRUE(settle());
    EXPECT_EQ(label.getText(), "none"); // a fresh element without the property
    again->setProperty(String("Name"), ElementProperty(String("second")));
    EXPECT_EQ(label.getText(), "second");

    // Moving to an element path without an element shows the default.
    label.setElementProperty(Path("/Missing"), String("Name"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(label.getText(), "none");
    again->setProperty(String("Name"), ElementProperty(String("third")));
    EXPECT_EQ(label.getText(), "none"); // no longer connected to the old element
}
