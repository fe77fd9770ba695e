#pragma once
// The look of the number box's spin button: a vertical scroll bar of -1..1 drawn as two
// buttons, up over down, each half the height and the full width, with nothing between them.
// Its arrows are where the scroll bar's line buttons are, so clicks and keys stay the scroll
// bar's own.

#include <QProxyStyle>

namespace veldar {

class SpinButtonStyle : public QProxyStyle {
    Q_OBJECT

public:
    SpinButtonStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

} // namespace veldar
