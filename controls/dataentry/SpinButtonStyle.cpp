#include "SpinButtonStyle.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace veldar {

namespace {

// What a drawn part takes over from the whole: palette, direction, font and the object drawn.
void CopyLook(const QStyleOption& from, QStyleOption& to)
{
    to.direction = from.direction;
    to.palette = from.palette;
    to.fontMetrics = from.fontMetrics;
    to.styleObject = from.styleObject;
}

} // namespace

SpinButtonStyle::SpinButtonStyle() : QProxyStyle(nullptr) {}

QRect SpinButtonStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                      const QWidget* widget) const
{
    if (control != CC_ScrollBar) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = option->rect;
    const int upper = r.height() / 2;
    switch (sub) {
    case SC_ScrollBarSubLine: return {r.x(), r.y(), r.width(), upper};
    case SC_ScrollBarAddLine: return {r.x(), r.y() + upper, r.width(), r.height() - upper};
    default: return {}; // no groove, no handle, no pages
    }
}

void SpinButtonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    for (SubControl sub : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        const bool pressed = (option->activeSubControls & sub) && (option->state & State_Sunken);
        QStyleOptionButton button;
        CopyLook(*option, button);
        button.rect = subControlRect(control, option, sub, widget);
        button.state = (option->state & (State_Enabled | State_HasFocus)) | (pressed ? State_Sunken : State_Raised);
        if ((option->activeSubControls & sub) && (option->state & State_MouseOver)) button.state |= State_MouseOver;
        baseStyle()->drawPrimitive(PE_PanelButtonCommand, &button, painter, widget);

        // The arrow fills its button inside the frame; the style draws it as large as it fits.
        QStyleOption arrow;
        CopyLook(button, arrow);
        arrow.state = button.state;
        arrow.rect = button.rect.adjusted(1, 1, -1, -1);
        if (pressed) arrow.rect.translate(1, 1);
        baseStyle()->drawPrimitive(sub == SC_ScrollBarSubLine ? PE_IndicatorArrowUp : PE_IndicatorArrowDown, &arrow,
                                   painter, widget);
    }
}

int SpinButtonStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const
{
    // A spin button offers no "scroll here" menu.
    if (hint == SH_ScrollBar_ContextMenu) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace veldar
