#pragma once
// A frame of up to 19 option buttons; Value is the number (1..19) of the chosen one, 0 none.
// Options are added one at a time, under each other or side by side, and the control grows
// around them.

#include "InputControl.h"

#include <QGroupBox>
#include <QRadioButton>

#include <array>
#include <cstdint>
#include <memory>

namespace veldar {

class h_Options : public InputControl {
    Q_OBJECT
    Q_PROPERTY(std::int16_t Value READ Value WRITE setValue)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(std::int16_t AantalOpties READ AantalOpties WRITE setAantalOpties)

public:
    static constexpr int kMaxOptions = 19;

    explicit h_Options(QWidget* parent = nullptr);

    bool OnderElkaar = true;
    std::int16_t OptionWidth = 1000; // twips
    std::int16_t OptionHeight = 250; // twips
    // Caption01 ... Caption19: the captions options get when they are added.
    std::array<QString, kMaxOptions> Captions;

    std::int16_t Value() const { return iValue; }
    // Taken only from 0 up to the number of options.
    void setValue(std::int16_t value);
    QString Caption() const { return fraFrame.title(); }
    void setCaption(const QString& caption);
    std::int16_t AantalOpties() const { return iCount; }
    // Starts the layout again without options, then adds `count` of them.
    void setAantalOpties(std::int16_t count);
    // Adds the next option; with 19 already there, says so in a message box and adds nothing.
    void Add_Option();

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    QRadioButton& Option(int number) { return *optOption.at(static_cast<std::size_t>(number - 1)); }

    static QString CaptionKey(int number) { return QStringLiteral("Caption%1").arg(number, 2, 10, QLatin1Char('0')); }
    static QString DefaultCaption(int number) { return QStringLiteral("Optie %1").arg(number); }

signals:
    void WaardeVeranderd(std::int16_t iValue);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Focus given to the control as a whole goes to the chosen option, else the first.
    void focusInEvent(QFocusEvent* event) override;
    void EnterFocus() override;
    void ExitFocus() override;
    void FocusMoved(QWidget* from, QWidget* to) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetTabStop();
    void FitToOptions();
    void PlaceOption(int index);
    // Pixels the options move down so that a caption taller than the room the twips layout
    // leaves above them (fonts here are larger than the layout was made for) stays clear.
    int CaptionClearance() const;

    QGroupBox fraFrame;
    std::array<std::unique_ptr<QRadioButton>, kMaxOptions> optOption;
    std::int16_t iValue = 0;
    std::int16_t iRemembered = 0;
    std::int16_t iCount = 0;
    int iLeft = 0; // twips: where the next option goes
    int iTop = 0;
    std::array<QPoint, kMaxOptions> optPlace; // twips: where each option stands
};

} // namespace veldar
