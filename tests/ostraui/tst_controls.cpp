/*
 * Qt Test cases that drive the kit's controls with synthetic mouse and key events, then read back
 * their state, their emitted signals and pixels from grabbed images. Each case builds its widget
 * on the stack. Where pixels or focus matter, it shows the widget and waits up to
 * ostratest::Patience for it to be exposed. Animated runs and still runs share the same
 * assertions: an immediate check compared with animationsEnabled() catches the moving state, and a
 * QTRY_ wait then reaches the settled one. Data-driven cases pair a _data method that fills
 * columns with a body that fetches them by name.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <functional>
#include <memory>

#include "ostraui/busybutton.h"
#include "ostraui/channelcell.h"
#include "ostraui/dot.h"
#include "ostraui/listrow.h"
#include "ostraui/meter.h"
#include "ostraui/navbutton.h"
#include "ostraui/pill.h"
#include "ostraui/segmented.h"
#include "ostraui/sliderrow.h"
#include "ostraui/theme.h"
#include "ostraui/toggle.h"
#include "ostraui/txbutton.h"
#include "ostraui/vmeter.h"
#include "ostraui/wrappedlabel.h"
#include "support/testenvironment.h"
#include "animatedrun.h"

using namespace ostra;

// The kit's controls and indicators under the mouse and keyboard.
class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The theme goes on the application before any widget exists, because later pixel checks
        // compare against ThemeColors values.
        installTheme(*qApp);
        verifyRunKind();
    }

    void toggleClick()
    {
        Toggle toggle;
        toggle.show();
        QSignalSpy toggled(&toggle, &Toggle::toggled);
        QVERIFY(QTest::qWaitForWindowExposed(&toggle, ostratest::Patience));
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(toggle.isChecked());
        QCOMPARE(toggled.count(), 1);
        // Animated, the knob sets off from the left; in the end the track is on and the knob right.
        const auto knobRight = [&toggle] { return toggle.grab().toImage().pixelColor(24, 10) == QColor(Qt::white); };
        // With animations off, the knob is already at the right when the click returns, so the
        // check is true; animated, it is still on its way, so the check is false.
        QCOMPARE(knobRight(), !animationsEnabled());
        QTRY_VERIFY(knobRight());
        // Pixel (4, 10) lies left of the settled knob, where only the track shows, so it reads the
        // "on" colour once the slide ends.
        QTRY_COMPARE(toggle.grab().toImage().pixelColor(4, 10), ThemeColors::toggleOn);
        toggle.setChecked(false);
        // Unchecked, the knob has left x = 24, which then shows the border colour.
        QTRY_COMPARE(toggle.grab().toImage().pixelColor(24, 10), ThemeColors::controlBorder);
    }

    void segmentedSlides()
    {
        Segmented seg({"Car", "Heli", "Motion"});
        // The width is 4 + 3 × 100 + 4: three 100 px segments inside a 4 px inset on each side.
        seg.resize(308, 52);
        seg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&seg, ostratest::Patience));
        // A point inside the third segment's thumb, clear of its text.
        const auto thumbOnThird = [&seg] { return seg.grab().toImage().pixelColor(210, 10) == ThemeColors::thumb; };
        // The index starts at 0, so the thumb is not yet behind the third segment.
        QVERIFY(!thumbOnThird());
        // Taking off the 4 px inset, x = 250 falls at 246 into the segments; 246 / 100 gives
        // segment 2.
        QTest::mousePress(&seg, Qt::LeftButton, {}, QPoint(250, 26));
        QCOMPARE(seg.currentIndex(), 2);
        QCOMPARE(thumbOnThird(), !animationsEnabled());
        QTRY_VERIFY(thumbOnThird());
        // The first segment, which the thumb has left, shows plain window background.
        QCOMPARE(seg.grab().toImage().pixelColor(10, 10), ThemeColors::windowBg);
    }

    void segmentedPress_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("widgetEnabled");
        QTest::addColumn<int>("disabledOption");
        QTest::addColumn<int>("index");
        // Three segments of 100 px inside a 4 px inset.
        QTest::newRow("last px of the first") << QPoint(103, 26) << true << -1 << 0;
        QTest::newRow("first px of the second") << QPoint(105, 26) << true << -1 << 1;
        // The press lands on segment 2, which is disabled, so the index stays at 0.
        QTest::newRow("disabled option") << QPoint(250, 26) << true << 2 << 0;
        // A disabled widget ignores a press that would otherwise select segment 1.
        QTest::newRow("disabled widget") << QPoint(150, 26) << false << -1 << 0;
    }

    void segmentedPress()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, widgetEnabled);
        QFETCH(int, disabledOption);
        QFETCH(int, index);
        Segmented seg({"Car", "Heli", "Motion"});
        seg.resize(308, 52);
        seg.setEnabled(widgetEnabled);
        // Rows with nothing to disable pass −1, which names no option; those rows expect every
        // segment to be usable.
        seg.setOptionEnabled(disabledOption, false);
        seg.show();
        QSignalSpy spy(&seg, &Segmented::currentIndexChanged);
        QTest::mousePress(&seg, Qt::LeftButton, {}, at);
        QCOMPARE(seg.currentIndex(), index);
        // Every row starts at index 0, so a signal is expected exactly when the index moved away
        // from 0.
        QCOMPARE(spy.count(), index ? 1 : 0);
    }

    void segmentedSetIndexAndOptions()
    {
        Segmented seg({"A", "B", "C"});
        QSignalSpy spy(&seg, &Segmented::currentIndexChanged);
        seg.setCurrentIndex(2, true);
        // Repeating the same index, and then asking for index 5 when there are only three options,
        // add no signal; the final count of 1 comes from the first call alone.
        seg.setCurrentIndex(2, true);
        seg.setCurrentIndex(5);
        // Fewer options than the index: back to the first, silently, all enabled again.
        seg.setOptionEnabled(1, false);
        seg.setOptions({"X", "Y"});
        QCOMPARE(seg.currentIndex(), 0);
        QVERIFY(seg.isOptionEnabled(1));
        QCOMPARE(spy.count(), 1);
    }

    void keysActOnClickableControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("disabledOption");
        QTest::addColumn<int>("acts");
        QTest::addColumn<int>("index");
        // "acts" counts emissions of the control's signal. "index" is read only for Segmented, so
        // the other rows carry −1 there.
        QTest::newRow("list row, Return") << "row" << int(Qt::Key_Return) << -1 << 1 << -1;
        QTest::newRow("list row, Enter") << "row" << int(Qt::Key_Enter) << -1 << 1 << -1;
        QTest::newRow("list row, Space") << "row" << int(Qt::Key_Space) << -1 << 1 << -1;
        QTest::newRow("sidebar entry, Return") << "nav" << int(Qt::Key_Return) << -1 << 1 << -1;
        QTest::newRow("segmented, Right") << "segmented" << int(Qt::Key_Right) << -1 << 1 << 1;
        // Left at index 0 has nowhere to go: no signal, and the index stays 0.
        QTest::newRow("segmented, Left at the first") << "segmented" << int(Qt::Key_Left) << -1 << 0 << 0;
        // Right from index 0 skips the disabled option 1 and lands on 2.
        QTest::newRow("segmented, Right over a disabled option") << "segmented" << int(Qt::Key_Right) << 1 << 1 << 2;
        QTest::newRow("clickable pill, Return") << "pill" << int(Qt::Key_Return) << -1 << 1 << -1;
        QTest::newRow("clickable pill, Space") << "pill" << int(Qt::Key_Space) << -1 << 1 << -1;
        // Outside a dialog, whose default button Return presses, as a click does.
        QTest::newRow("button, Return") << "button" << int(Qt::Key_Return) << -1 << 1 << -1;
        QTest::newRow("link button, Enter") << "link" << int(Qt::Key_Enter) << -1 << 1 << -1;
    }

    // Tab reaches a control that acts on a click, and the keys act on it as the click does.
    void keysActOnClickableControls()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, disabledOption);
        // The line edit placed before the target lets a single Tab prove that the target sits in
        // the focus chain.
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *before = new QLineEdit;
        layout->addWidget(before);
        QWidget *target = nullptr;
        std::unique_ptr<QSignalSpy> acted;
        if (control == QLatin1String("segmented")) {
            auto *seg = new Segmented({"Car", "Heli", "Motion"});
            seg->setOptionEnabled(disabledOption, false);
            acted = std::make_unique<QSignalSpy>(seg, &Segmented::currentIndexChanged);
            target = seg;
        } else if (control == QLatin1String("pill")) {
            auto *pill = new Pill(nullptr, Pill::KeyValue);
            pill->setKeyValue("Profile", "Default");
            pill->setClickable(true);
            acted = std::make_unique<QSignalSpy>(pill, &Pill::clicked);
            target = pill;
        } else {
            // ListRow and NavButton are handled as QAbstractButton, so one clicked() spy serves
            // them and the QPushButton alike.
            QAbstractButton *button = control == QLatin1String("row")   ? static_cast<QAbstractButton *>(new ListRow("Axis config"))
                                      : control == QLatin1String("nav") ? static_cast<QAbstractButton *>(new NavButton("Dashboard"))
                                                                        : new QPushButton("Refresh");
            // The "link" property is true only for the link row; every other button gets it set to
            // false.
            button->setProperty("link", control == QLatin1String("link"));
            acted = std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
            target = button;
        }
        layout->addWidget(target);
        window.show();
        window.activateWindow();
        // Focus moves and key delivery need the window to be active, not just exposed.
        QVERIFY(QTest::qWaitForWindowActive(&window, ostratest::Patience));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key));
        QTEST(int(acted->count()), "acts");
        if (auto *seg = qobject_cast<Segmented *>(target))
            QTEST(seg->currentIndex(), "index");
    }

    void sliderRow()
    {
        SliderRow row("Strength", 0, 100, 40);
        row.resize(500, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row, ostratest::Patience));
        // The second QLabel child is read as the value text; value(1) returns null if the row has
        // fewer than two labels.
        QLabel *value = row.findChildren<QLabel *>().value(1);
        row.setFormatter([](int v) { return QStringLiteral("%1 %").arg(v); });
        QSignalSpy spy(&row, &SliderRow::valueChanged);
        // 500 lies past the maximum of 100 and ends at 100; the repeated call changes nothing and
        // emits nothing, so the spy counts 1.
        row.setValue(500);
        row.setValue(500);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(value->text(), QStringLiteral("100 %"));

        QSlider *slider = row.slider();
        slider->setFocus();
        // Home moves the slider to its minimum, 0.
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(row.value(), 0);
        // Callers set the steps and the range through the slider; the value text follows.
        slider->setSingleStep(5);
        slider->setPageStep(25);
        slider->setMaximum(60);
        // Right adds the single step, 0 → 5; PageUp adds the page step, 5 → 30. Two more PageUp
        // presses give 55, then 80, which the new maximum caps at 60.
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QCOMPARE(row.value(), 30);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QCOMPARE(row.value(), 60);
        QCOMPARE(value->text(), QStringLiteral("60 %"));
    }

    void busyButton()
    {
        BusyButton button("Save");
        button.show();
        // Busy again keeps the first text; leaving restores the original.
        button.setBusy(true);
        QVERIFY(!button.isEnabled());
        // The second busy call leaves the first busy text in place: the padded text still ends in
        // "Save", not "Saving".
        button.setBusy(true, "Saving");
        QCOMPARE(button.text(), QStringLiteral("      Save"));
        button.setBusy(false);
        QCOMPARE(button.text(), QStringLiteral("Save"));
        QVERIFY(button.isEnabled());

        // The 10 ms busy period ends by itself, and the text returns to "Save".
        button.setBusyFor("Sent", 10);
        QTRY_COMPARE(button.text(), QStringLiteral("Save"));
        // Leaving busy early makes the timer's action do nothing.
        button.setBusyFor("Sent", 20);
        button.setBusy(false);
        button.setText("Renamed");
        // 40 ms is well past the 20 ms timer, so any late action would have run by now, yet the
        // renamed text survives.
        QTest::qWait(40);
        QCOMPARE(button.text(), QStringLiteral("Renamed"));
    }

    void txButton_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("fill");
        // Locked means disabled, and the left edge shows window background instead of a coloured
        // fill.
        QTest::newRow("locked") << int(TxLocked) << "Start transmission" << false << ThemeColors::windowBg;
        QTest::newRow("go") << int(TxGo) << "Start transmission" << true << QColor(18, 166, 106);
        // In the stop state the text carries leading spaces.
        QTest::newRow("stop") << int(TxStop) << "     Stop transmission" << true << QColor(229, 38, 43);
    }

    void txButton()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QColor, fill);
        TxButton button;
        button.resize(300, 50);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button, ostratest::Patience));
        button.setState(state);
        QCOMPARE(button.text(), text);
        QCOMPARE(button.isEnabled(), enabled);
        // x = 8 at half height samples the fill just inside the left edge.
        QCOMPARE(button.grab().toImage().pixelColor(8, button.height() / 2), fill);
        // Only a running transmission shows the pulsing dot.
        QCOMPARE(button.findChild<Dot *>()->isVisible(), state == TxStop);
    }

    void bipolarMeterFillsFromCentre()
    {
        Meter meter(nullptr, ThemeColors::accent);
        meter.resize(100, 10);
        meter.show();
        // With bipolar set, −0.6 fills on the left of centre only. So x = 30 shows the accent, x =
        // 75 on the right shows the unfilled track, and the centre column x = 50 shows a marker in
        // textDisabled.
        meter.setBipolar(true);
        meter.setValue(-0.6);
        const QImage image = meter.grab().toImage();
        QCOMPARE(image.pixelColor(30, 5), ThemeColors::accent);
        QCOMPARE(image.pixelColor(75, 5), ThemeColors::hairline);
        QCOMPARE(image.pixelColor(50, 5), ThemeColors::textDisabled);
    }

    void channelCell()
    {
        ChannelCell cell(5);
        const QList<QLabel *> labels = cell.findChildren<QLabel *>();
        // At 2200 the label shows the raw number and the vertical meter reads full scale, 1.0.
        cell.setValue(2200);
        QCOMPARE(labels.at(1)->text(), QStringLiteral("2200"));
        QCOMPARE(cell.findChild<VMeter *>()->value(), 1.0);
        // No signal: a dash, an empty bar and a muted name.
        cell.setValue(-1);
        // The em dash U+2014 replaces the number.
        QCOMPARE(labels.at(1)->text(), QString::fromUtf8("\u2014"));
        QCOMPARE(cell.findChild<VMeter *>()->value(), 0.0);
        // Label 0 is the name, whose text colour falls back to textMuted while there is no signal.
        QCOMPARE(labels.at(0)->palette().color(QPalette::WindowText), ThemeColors::textMuted);
    }

    void wrappedLabelMeasuresAsAPlainOne_data()
    {
        using Change = std::function<void(QLabel &)>;
        QTest::addColumn<Qt::TextFormat>("format");
        QTest::addColumn<Change>("change");
        // The <b> tag shows literally in plain format and renders as bold in rich format, so each
        // format measures differently.
        const QString longer = QStringLiteral("A text that is longer than the first, at <b>several</b> lines when narrow, "
                                              "with more words to wrap.");
        // Every change runs under both formats, and the row names are prefixed with the format.
        for (const Qt::TextFormat format : {Qt::PlainText, Qt::RichText}) {
            const QByteArray kind = format == Qt::RichText ? "rich: " : "plain: ";
            QTest::newRow(kind + "text") << format << Change([longer](QLabel &label) { label.setText(longer); });
            QTest::newRow(kind + "font") << format << Change([](QLabel &label) { label.setFont(uiFont(17, 600)); });
            QTest::newRow(kind + "style sheet")
                << format << Change([](QLabel &label) { label.setStyleSheet(QStringLiteral("font-size: 15pt; padding: 6px;")); });
            QTest::newRow(kind + "margin") << format << Change([](QLabel &label) { label.setMargin(9); });
            QTest::newRow(kind + "indent") << format << Change([](QLabel &label) { label.setIndent(30); });
            QTest::newRow(kind + "unwrapped") << format << Change([](QLabel &label) { label.setWordWrap(false); });
            QTest::newRow(kind + "minimum width")
                << format << Change([](QLabel &label) { label.setMinimumWidth(300); });
        }
    }

    // What a wrapped label remembers of its sizes is what a plain label measures, before and
    // after anything it is measured by changes.
    void wrappedLabelMeasuresAsAPlainOne()
    {
        using Change = std::function<void(QLabel &)>;
        QFETCH(Qt::TextFormat, format);
        QFETCH(Change, change);
        const QString text = QStringLiteral("Two <b>ways</b> to drive: any wheel through this computer, or one "
                                            "plugged straight into the transmitter.");
        WrappedLabel wrapped(text);
        QLabel plain(text);
        plain.setWordWrap(true);
        for (QLabel *label : {static_cast<QLabel *>(&wrapped), &plain})
            label->setTextFormat(format);
        const auto sizes = [](const QLabel &label) {
            QList<int> measured{label.sizeHint().width(), label.sizeHint().height(), label.minimumSizeHint().width(),
                                label.minimumSizeHint().height()};
            // The widths come back in a revisiting order, 90, 240, 90, 600, 240, 90, so a height
            // remembered for one width is asked for again after other widths have been measured.
            for (const int width : {90, 240, 90, 600, 240, 90})
                measured << label.heightForWidth(width);
            return measured;
        };
        // Both labels are compared before the change, then the same change is applied to each and
        // they are compared again.
        QCOMPARE(sizes(wrapped), sizes(plain));
        change(wrapped);
        change(plain);
        QCOMPARE(sizes(wrapped), sizes(plain));
    }
};

OSTRA_TEST_MAIN_WIDGETS(TestControls)
#include "tst_controls.moc"
