/*
 * Renders the ostraui widget kit offscreen into PNG pictures and checks chosen pixels against the
 * theme's colours. Each render_data row holds a Factory that builds a parentless widget tree from
 * the small helpers below. render shows the tree, waits for it to be exposed and for any map tile
 * replies from the local TileServer set up in initTestCase, then grabs it, checks it and saves it.
 * The other slots build small windows, move focus by Tab, Shift+Tab or mouse clicks, and read
 * single pixels to prove fills, edges and focus rings. darkTheme starts this executable again with
 * QOROSTRA_THEME=dark for a list of slots, so those pictures exist with both -light and -dark
 * suffixes.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkReply>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextBrowser>

#include <algorithm>
#include <functional>

#include "ostraui/ambientbackground.h"
#include "ostraui/brandlogo.h"
#include "ostraui/components.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/focusring.h"
#include "ostraui/mapview.h"
#include "ostraui/navbutton.h"
#include "ostraui/pageheader.h"
#include "ostraui/sidebar.h"
#include "ostraui/theme.h"
#include "ostraui/titlebar.h"
#include "support/testenvironment.h"
#include "support/tileserver.h"
#include "support/widgets/widgetlookup.h"

using namespace ostra;
using Factory = std::function<QWidget *()>;
// Lets QTest::addColumn<Factory> and QFETCH carry a std::function through the test data table's
// QVariant.
Q_DECLARE_METATYPE(Factory)

namespace {

// Builds the picture path from the ostraui artefact folder, the name and the current theme. For
// example, "shell" in the dark run gives .../shell-dark.png, which is the file darkTheme checks
// for.
QString picture(const QString &name)
{
    return ostratest::artefactDir("ostraui") + QStringLiteral("/%1-%2.png").arg(name, isDarkTheme() ? "dark" : "light");
}

// Returns a new parentless host that owns a QBoxLayout with 12 px spacing, and reparents each
// widget into it. In a left-to-right row each widget is centred vertically. In a column the
// alignment is left empty, so each widget gets the full width.
QWidget *box(QBoxLayout::Direction direction, std::initializer_list<QWidget *> widgets)
{
    auto *host = new QWidget;
    auto *layout = new QBoxLayout(direction, host);
    layout->setSpacing(12);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, direction == QBoxLayout::LeftToRight ? Qt::AlignVCenter : Qt::Alignment());
    return host;
}
// Called with an empty list, row and column give a host whose layout is filled later through
// layout()->addWidget, as "device row widths" and "inputs and labels" do.
QWidget *row(std::initializer_list<QWidget *> widgets) { return box(QBoxLayout::LeftToRight, widgets); }
QWidget *column(std::initializer_list<QWidget *> widgets) { return box(QBoxLayout::TopToBottom, widgets); }

// Runs setUp on the widget and returns the same pointer, so building and configuring a widget fit
// inside one expression of an initializer list. W is deduced from the pointer passed in, so the
// lambda must accept that exact type.
template <typename W, typename F> W *make(W *widget, F setUp)
{
    setUp(widget);
    return widget;
}

Pill *pill(int level, const QString &text)
{
    // Capturing by reference is sound here because make calls the lambda before pill returns.
    return make(new Pill, [&](Pill *p) { p->setLevel(level); p->setText(text); });
}

QPushButton *styled(const char *property, const char *text)
{
    // Sets the dynamic property named by property to true on a button from makeButton. The lambda
    // copies the char pointer, not the string it points to.
    return make(makeButton(text), [property](QPushButton *b) { b->setProperty(property, true); });
}

QLabel *logo(int width, bool markOnly)
{
    return make(new QLabel, [=](QLabel *l) { l->setPixmap(brandLogoPixmap(width, markOnly)); });
}

// Any non-zero status selects the "COM3" entry, and zero leaves the "Choose a port" placeholder.
// Only DeviceConnected also passes "COM3" as the status text. For example, deviceRow("PD",
// DeviceConnecting, 700) selects index 1 and calls setStatus with an empty string.
DeviceRow *deviceRow(const QString &monogram, int status, int width)
{
    auto *row = new DeviceRow(monogram, "Transmitter", "QOR Transmitter on USB");
    row->combo()->addItems({"Choose a port", "COM3"});
    row->combo()->setCurrentIndex(status ? 1 : 0);
    row->setStatus(status, status == DeviceConnected ? "COM3" : QString());
    row->setFixedWidth(width);
    return row;
}

// Puts an h2 "Receiver" heading above body in a parentless Card. The body gets stretch 1, so it
// takes whatever height is left over.
Card *card(int elevation, QWidget *body)
{
    auto *card = new Card(nullptr, elevation);
    card->contentLayout()->addWidget(makeRoleLabel("Receiver", "h2"));
    card->contentLayout()->addWidget(body, 1);
    return card;
}

} // namespace

// Paints the kit's widgets offscreen in the theme chosen by QOROSTRA_THEME and leaves the
// pictures under the build folder for a person to look at. Run without QOROSTRA_THEME it
// renders the light theme and runs itself once more for the dark one.
class TestRender : public QObject
{
    Q_OBJECT

private slots:
    // The theme is installed on the application before any widget exists, so every widget is built
    // with it.
    void initTestCase()
    {
        installTheme(*qApp);
        // Every tile path gets a PNG with hue qHash(path) % 360, saturation 40 and value 235. The
        // same path gives the same colour within a run, while different tiles mostly differ, so
        // tile borders show up in the pictures.
        m_tiles.handler = [](const QString &path) {
            return ostratest::TileServer::ok(ostratest::TileServer::png(QColor::fromHsv(int(qHash(path) % 360), 40, 235)));
        };
    }

    // Each factory runs only when render calls it, so a row's widgets live only for that row. The
    // tile server's URL is read here and copied into the "shell" lambda by value.
    void render_data()
    {
        QTest::addColumn<Factory>("make");
        const QString tiles = m_tiles.baseUrl();
        QTest::newRow("controls") << Factory([] {
            return column({row({new Toggle, make(new Toggle, [](Toggle *t) { t->setChecked(true); }),
                                make(new Toggle, [](Toggle *t) { t->setEnabled(false); })}),
                           new SliderRow("Strength", 0, 100, 65),
                           make(new Segmented({"Car", "Helicopter"}), [](Segmented *s) { s->setCurrentIndex(1); }),
                           make(new Segmented({"Linear\nfull range", "Expo\nsoft"}), [](Segmented *s) { s->setOptionEnabled(1, false); }),
                           make(new ListRow("Receiver firmware"), [](ListRow *r) { r->setSubtitle("QOR Receiver V4"); r->setTrailingText("COM4"); })});
        });
        QTest::newRow("action buttons") << Factory([] {
            return column({row({make(new BusyButton("Save"), [](BusyButton *b) { b->setBusy(true, "Saving"); }),
                                new TxButton, make(new TxButton, [](TxButton *t) { t->setState(TxGo); }),
                                make(new TxButton, [](TxButton *t) { t->setState(TxStop); })}),
                           row({makeButton("Default"), makeButton("Primary", true), styled("danger", "Delete"),
                                styled("ghost", "Ghost"), styled("link", "Link"), styled("small", "Small"),
                                styled("back", "\u2190 Back"), makeIconButton(nullptr, true, QString())})});
        });
        QTest::newRow("indicators") << Factory([] {
            // Each level constant gets a pill with its own text. The last pill uses the KeyValue
            // form and shows a key and a value instead.
            return column({row({pill(LevelNeutral, "Idle"), pill(LevelInfo, "Searching"), pill(LevelWarning, "Low battery"),
                                pill(LevelSuccess, "Connected"), pill(LevelDanger, "Failsafe"),
                                make(new Pill(nullptr, Pill::KeyValue), [](Pill *p) { p->setKeyValue("Link", "98 %"); })}),
                           row({new Dot(nullptr, 12), make(new Dot(nullptr, 52), [](Dot *d) { d->setRipple(true); }),
                                new Monogram("WB", Monogram::Info, 44), new Monogram("PD", Monogram::Danger, 52),
                                make(new VMeter(nullptr, 14), [](VMeter *v) { v->setFixedHeight(90); v->setValue(0.75); v->setMarker(0.5, ThemeColors::dangerAccent); }),
                                make(new ChannelCell(1), [](ChannelCell *c) { c->setValue(1500); }),
                                make(new ChannelCell(2), [](ChannelCell *c) { c->setValue(-1); })}),
                           make(new Meter(nullptr, ThemeColors::accent), [](Meter *m) { m->setValue(0.62); }),
                           make(new Meter(nullptr, ThemeColors::successAccent), [](Meter *m) { m->setBipolar(true); m->setValue(-0.4); })});
        });
        QTest::newRow("surfaces") << Factory([] {
            return column({row({card(0, makeRoleLabel("Flat", "muted")), card(2, makeRoleLabel("Raised", "muted")),
                                make(card(1, makeRoleLabel("Dimmed", "muted")), [](Card *c) { c->setDimmed(true); }),
                                logo(150, false), logo(36, true)}),
                           deviceRow("TX", DeviceConnected, 700), deviceRow("PD", DeviceConnecting, 700), deviceRow(QString(), 0, 460)});
        });
        // Three rows share a long subtitle at widths 640, 660 and 900. Only the 900 px row selects
        // the long second combo entry; the other two show the placeholder.
        QTest::newRow("device row widths") << Factory([] {
            QWidget *rows = column({});
            for (int width : {640, 660, 900}) {
                auto *r = new DeviceRow("WB", "Wheel base", "Steering axis, force feedback and the paddle shifters");
                r->combo()->addItems({"Choose a device", "MOZA R9 Direct Drive Wheel Base (USB)"});
                r->combo()->setCurrentIndex(width == 900 ? 1 : 0);
                r->setFixedWidth(width);
                rows->layout()->addWidget(r);
            }
            return rows;
        });
        QTest::newRow("inputs and labels") << Factory([] {
            QWidget *labels = row({});
            // Each role name is also the label's text, so every sample in the picture names its
            // own role.
            for (const char *role : {"title", "h2", "h3", "secondary", "caption", "mono", "chip", "warning", "danger", "success"})
                labels->layout()->addWidget(makeRoleLabel(role, role));
            return column({row({make(new QLineEdit, [](QLineEdit *e) { e->setPlaceholderText("Placeholder"); }),
                                make(new QComboBox, [](QComboBox *c) { c->addItem("Choose"); c->setProperty("placeholder", true); }),
                                make(new QCheckBox("Checked"), [](QCheckBox *c) { c->setChecked(true); }),
                                make(new QRadioButton("Radio"), [](QRadioButton *r) { r->setChecked(true); })}),
                           make(new QProgressBar, [](QProgressBar *b) { b->setValue(60); b->setProperty("tone", "green"); }),
                           make(new QGroupBox("Group box"), [](QGroupBox *g) { g->setMinimumHeight(60); }), labels});
        });
        // Builds a 1280x800 window holding an expanded sidebar, a collapsed sidebar, and a column
        // with the title bar, the page header and a card that holds the map.
        QTest::newRow("shell") << Factory([tiles] {
            auto *map = new MapView;
            map->setTileServer(tiles, QString::fromUtf8("\u00A9 OpenStreetMap contributors"));
            // Feeds the map 40 positions. Latitude rises by 0.00004 at each step, and longitude
            // swings by up to 0.0004 on sin(i / 6). For example, at i = 20 the latitude is
            // 51.5082.
            for (int i = 0; i < 40; ++i)
                map->setPosition(51.5074 + i * 0.00004, -0.1278 + std::sin(i / 6.0) * 0.0004, 10 + i, true);
            auto *header = new PageHeader;
            header->setTitle("Dashboard");
            header->setBackText("Vehicles");
            header->actionsRow()->addWidget(makeButton("Start", true));
            auto *window = new AmbientBackground;
            window->setFixedSize(1280, 800);
            auto *layout = new QHBoxLayout(window);
            layout->addWidget(make(new Sidebar("v0.1.0"), [](Sidebar *s) { s->setItemIndicator(1, true); }));
            layout->addWidget(make(new Sidebar("v0.1.0"), [](Sidebar *s) { s->setCollapsed(true, false); }));
            QWidget *content = column({new TitleBar(window), header, card(1, map)});
            // Index 2 is the card holding the map, so it takes the height left below the title bar
            // and the header. The cast holds because column always builds a QBoxLayout.
            static_cast<QBoxLayout *>(content->layout())->setStretch(2, 1);
            layout->addWidget(content, 1);
            return window;
        });
    }

    void render()
    {
        QFETCH(Factory, make);
        // The scoped pointer deletes the top widget, and with it every child, when the row ends.
        QScopedPointer<QWidget> widget(make());
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.data()));
        // Tiles arrive over the local socket: paint once every one asked for is back.
        QTRY_VERIFY_WITH_TIMEOUT(widget->findChildren<QNetworkReply *>().isEmpty(), 20000);
        // The grabbed image is compared to the widget size, so the pixel probes below line up with
        // widget coordinates.
        const QImage image = widget->grab().toImage();
        QCOMPARE(image.size(), widget->size());
        // The backdrop is the theme's window colour, and something is drawn on it.
        QCOMPARE(image.pixelColor(2, 2), ThemeColors::windowBg);
        // Builds an image of the same size and format filled only with the window colour. If any
        // single pixel differs, the comparison is unequal, which proves something was painted.
        QImage blank(image.size(), image.format());
        blank.fill(ThemeColors::windowBg);
        QVERIFY(image != blank);
        // Spaces in the data tag become hyphens. For example, "device row widths" saves as
        // device-row-widths-light.png in the light run.
        QVERIFY(image.save(picture(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'))));
    }

    // Places a broken theme or layout would change: the card's fill, the title's ink, the pill's
    // tint and its place between the list and the button.
    void regions()
    {
        QWidget page;
        page.setFixedSize(960, 260);
        auto *layout = new QVBoxLayout(&page);
        auto *title = makeRoleLabel("Receiver", "h2");
        // The title label is put first in the card's own layout so the test holds a pointer to a
        // label it can find on the page. The card's fixed height of 110 keeps room below for the
        // surface probe.
        auto *body = card(1, new QWidget);
        static_cast<QVBoxLayout *>(body->layout())->insertWidget(0, title);
        body->setFixedHeight(110);
        layout->addWidget(body);
        // Wide enough to hold the list, the pill and the button side by side.
        DeviceRow *device = deviceRow("TX", DeviceConnected, 900);
        layout->addWidget(device);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage image = page.grab().toImage();
        // Maps a point in a widget into page coordinates, which are also the pixel coordinates of
        // the grab.
        const auto at = [&page](QWidget *w, QPoint p) { return w->mapTo(&page, p); };

        // Reads 30 px in from the card's right edge and 20 px up from its bottom, a point expected
        // to show only the surface fill.
        QCOMPARE(image.pixelColor(at(body, QPoint(body->width() - 30, body->height() - 20))), ThemeColors::surface);
        // Counts only pixels that exactly match the ink colour. Anti-aliased edges blend with the
        // background, so the threshold of 20 needs solid glyph cores. The failure message prints
        // the count.
        int inked = 0;
        const QRect text(at(title, QPoint()), title->size());
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x)
                inked += image.pixelColor(x, y) == ThemeColors::ink ? 1 : 0;
        }
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));

        auto *pill = device->findChild<Pill *>();
        const QRect combo(at(device->combo(), QPoint()), device->combo()->size());
        const QRect pillRect(at(pill, QPoint()), pill->size());
        // Only the button's left edge is compared, so a 1x1 rectangle at its top-left is enough.
        const QRect button(at(device->findChild<QPushButton *>(), QPoint()), QSize(1, 1));
        // The combo, the pill and the button must sit left to right without overlapping.
        QVERIFY(combo.right() < pillRect.left() && pillRect.right() < button.left());
        // 4 px inside the pill's left edge at mid-height must be the success colour, which matches
        // the DeviceConnected status given to deviceRow.
        QCOMPARE(image.pixelColor(pillRect.left() + 4, pillRect.center().y()), levelColor(LevelSuccess));
    }

    void dialog()
    {
        // A dressed dialog composed onto its dimmed parent window.
        AmbientBackground parent;
        parent.setFixedSize(760, 560);
        // The parent is shown before the dialog, so its grab below is taken while the dialog is
        // open.
        parent.show();
        QDialog dialog(&parent);
        dialog.setWindowTitle("Drive settings");
        auto *form = new QFormLayout(&dialog);
        form->addRow("Profile name", new QLineEdit("Buggy 1:10"));
        form->addRow(new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel));
        applyDialogChrome(&dialog, "Map each control to an input, then calibrate its range");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QImage image = parent.grab().toImage();
        const QImage card = dialog.grab().toImage();
        // Paints the dialog's grab centred on the parent's. For example, a 400 px wide card lands
        // at x = (760 - 400) / 2 = 180. The temporary QPainter is destroyed at the end of this
        // statement, which ends the painting before the image is read.
        QPainter(&image).drawImage(QPoint((760 - card.width()) / 2, (560 - card.height()) / 2), card);
        // Checks the corner, which the centred card does not cover, so it shows the parent dimmed
        // rather than the plain window colour.
        QVERIFY(image.pixelColor(2, 2) != ThemeColors::windowBg);
        QVERIFY(image.save(picture("dialog")));
    }

    // Focus that Tab gives shows the theme's ring on the control's own shape: a sidebar entry and a
    // push button differ from their unfocused look, with the ring's colour at their left edge.
    void focusRing()
    {
        QWidget window;
        // The object-name selector gives only the top window this fixed background, not its
        // children.
        window.setStyleSheet(QStringLiteral("QWidget#host { background: #F3F5F8; }"));
        window.setObjectName(QStringLiteral("host"));
        auto *layout = new QHBoxLayout(&window);
        auto *sidebar = new Sidebar(QStringLiteral("v1.3.5"));
        layout->addWidget(sidebar);
        auto *save = new QPushButton(QStringLiteral("Save"));
        layout->addWidget(save, 0, Qt::AlignTop);
        window.resize(480, 640);
        window.show();
        // The window must be active for key clicks to move keyboard focus.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // value(1) is the second NavButton, or null when there are fewer than two, and the QVERIFY
        // catches that case.
        auto *entry = sidebar->findChildren<NavButton *>().value(1);
        QVERIFY(entry);
        const QImage entryBefore = entry->grab().toImage();
        const QImage saveBefore = save->grab().toImage();

        // Presses Tab up to 20 times on whichever widget has focus, or on the window when none has
        // it, and stops once the target has focus. The cap ends the loop if the target is never in
        // the tab chain.
        const auto tabTo = [&](QWidget *target) {
            for (int i = 0; i < 20 && !target->hasFocus(); ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
            return target->hasFocus();
        };
        QVERIFY(tabTo(entry));
        const QImage entryFocused = entry->grab().toImage();
        QVERIFY(entryFocused != entryBefore);
        // The ring is read 1 px in from the left edge, at mid-height.
        QCOMPARE(entryFocused.pixelColor(1, entry->height() / 2), ThemeColors::infoText);
        QVERIFY(tabTo(save));
        const QImage saveFocused = save->grab().toImage();
        QVERIFY(saveFocused != saveBefore);
        QCOMPARE(saveFocused.pixelColor(1, save->height() / 2), ThemeColors::infoText);
        // The entry that lost focus is back to its own look.
        QCOMPARE(entry->grab().toImage(), entryBefore);
        QVERIFY(window.grab().save(picture("focus")));

        // Focus that a click gives shows no ring, after Tab was used or not; Tab brings it back.
        const auto ringAt = [](QWidget *widget) {
            return widget->grab().toImage().pixelColor(1, widget->height() / 2) == ThemeColors::infoText;
        };
        auto *clicked = sidebar->findChildren<NavButton *>().value(2);
        // Clicks the third NavButton at its centre.
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(clicked->width() / 2, clicked->height() / 2));
        QVERIFY(clicked->hasFocus());
        QVERIFY(!ringAt(clicked));
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(save->hasFocus());
        QVERIFY(!ringAt(save));
        // After focus came from clicks, reaching an entry by Tab again must bring the ring back.
        QVERIFY(tabTo(entry));
        QVERIFY(ringAt(entry));
    }

    // Controls that draw no focus state of their own, and check boxes and radio buttons, reached
    // by Tab, show the same ring around them, clear of their left edge; clicked, they show none.
    void ringOverControls_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::newRow("slider") << Factory([] { return new QSlider(Qt::Horizontal); });
        QTest::newRow("slider row at 0 %") << Factory([] { return new SliderRow(QStringLiteral("Intensity"), 0, 100, 0); });
        QTest::newRow("slider row at 100 %") << Factory([] { return new SliderRow(QStringLiteral("Intensity"), 0, 100, 100); });
        QTest::newRow("check box") << Factory([] { return new QCheckBox(QStringLiteral("Invert")); });
        QTest::newRow("radio button") << Factory([] { return new QRadioButton(QStringLiteral("Mode 2")); });
        // With no room left of it, the ring's side is drawn at its edge rather than cut away.
        QTest::newRow("check box at the window's edge") << Factory([] { return new QCheckBox(QStringLiteral("Invert")); });
        QTest::newRow("scroll area") << Factory([] {
            auto *area = new QScrollArea;
            area->setWidget(new QLabel(QStringLiteral("Terms of use")));
            return area;
        });
        QTest::newRow("list") << Factory([] {
            auto *list = new QListWidget;
            list->addItems({QStringLiteral("Default"), QStringLiteral("Rally")});
            return list;
        });
        QTest::newRow("log") << Factory([] {
            auto *log = new QPlainTextEdit(QStringLiteral("13:18:03  Couldn't check the latest release"));
            log->setReadOnly(true);
            log->setProperty("log", true);
            return log;
        });
        QTest::newRow("text view") << Factory([] { return new QTextBrowser; });
    }

    void ringOverControls()
    {
        QFETCH(Factory, make);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // With zero margins the control touches the window's left edge, so the probe below is
        // clamped to x = 0.
        if (QByteArray(QTest::currentDataTag()).endsWith("edge"))
            layout->setContentsMargins(0, 0, 0, 0);
        auto *before = new QPushButton(QStringLiteral("Before"));
        layout->addWidget(before);
        QWidget *made = make();
        layout->addWidget(made);
        // A row's own control takes the focus.
        auto *row = qobject_cast<SliderRow *>(made);
        // For a SliderRow, Tab focus lands on its inner slider, so that slider is what the probes
        // measure.
        QWidget *control = row ? row->slider() : made;
        if (!row)
            control->setMinimumHeight(28);
        window.resize(360, 240);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Processes pending events first so the repaint after a focus change is in the grab. It
        // then reads the window 3 px left of the control's left edge, at mid-height. For example,
        // a control at x = 9 is probed at x = 6, and a control at x = 0 is probed at x = 0.
        const auto ringAt = [&] {
            QCoreApplication::processEvents();
            const QPoint at = control->mapTo(&window, QPoint(0, control->height() / 2));
            const QPoint edge(std::max(at.x() - 3, 0), at.y());
            return window.grab().toImage().pixelColor(edge) == ThemeColors::infoText;
        };
        // Focus given in code, not by Tab, must show no ring.
        before->setFocus(Qt::OtherFocusReason);
        QVERIFY(!ringAt());
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        QVERIFY(ringAt());
        // The tag becomes part of the file name, with spaces as hyphens and % as "pc". For
        // example, "slider row at 0 %" saves as focus-slider-row-at-0-pc-light.png.
        QVERIFY(window.grab().save(picture(QStringLiteral("focus-") + QTest::currentDataTag()).replace(' ', '-').replace('%', "pc")));
        // The ring keeps clear of a slider's handle wherever it stands, by the room it leaves
        // above and below it: no ring colour on the handle or within 3 px of it.
        if (auto *slider = qobject_cast<QSlider *>(control)) {
            // Takes the handle rectangle in slider coordinates, maps it to the window and grows it
            // by 3 px on each side. Every pixel inside must be free of the ring colour.
            const QRect handle = ostratest::sliderHandle(slider);
            const QImage image = window.grab().toImage();
            const QRect around = QRect(slider->mapTo(&window, handle.topLeft()), handle.size()).adjusted(-3, -3, 3, 3);
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x)
                    QVERIFY2(image.pixelColor(x, y) != ThemeColors::infoText, qPrintable(QStringLiteral("ring at %1,%2").arg(x).arg(y)));
            }
        }
        // Shift+Tab goes back to the Before button, and the ring must leave the control.
        QTest::keyClick(control, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(before->hasFocus());
        QVERIFY(!ringAt());
        // Focus from a centre click must show no ring.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, control->height() / 2));
        QVERIFY(control->hasFocus());
        QVERIFY(!ringAt());
    }

    // The transmit button reached by Tab locks: the keys go to no other control and no ring shows;
    // they come back to it, with its ring, when it unlocks.
    void lockedTransmitButtonKeepsTheKeys()
    {
        QWidget window;
        auto *body = new QScrollArea;
        (new QVBoxLayout(&window))->addWidget(body);
        // makeScrollBody is applied before the content widget is set, and the content is made
        // resizable so the column fills the view.
        makeScrollBody(body);
        body->setWidgetResizable(true);
        body->setWidget(new QWidget);
        auto *column = new QVBoxLayout(body->widget());
        auto *tx = new TxButton;
        auto *next = new QPushButton(QStringLiteral("Settings"));
        column->addWidget(tx);
        column->addWidget(next);
        window.resize(360, 240);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Scans every pixel row by row and returns true at the first pixel in the ring colour
        // anywhere in the window.
        const auto rings = [&window] {
            const QImage image = window.grab().toImage();
            for (int i = 0; i < image.width() * image.height(); ++i) {
                if (image.pixelColor(i % image.width(), i / image.width()) == ThemeColors::infoText)
                    return true;
            }
            return false;
        };
        tx->setState(TxGo);
        next->setFocus(Qt::OtherFocusReason);
        // tx was added before next, so Shift+Tab from next lands on tx.
        QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(tx->hasFocus() && rings());
        // Locking while tx has focus must not pass focus to next and must leave no ring anywhere
        // in the window.
        tx->setState(TxLocked);
        QVERIFY(!next->hasFocus() && !rings());
        // Unlocking must show tx with focus and its ring again.
        tx->setState(TxGo);
        QVERIFY(tx->hasFocus() && rings());
    }

    // Tab into a dressed dialog's scrolled content from its header or footer brings the control it
    // reaches into view, as Tab within the content does.
    void tabBringsControlIntoView_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab from the close button") << true;
        QTest::newRow("Shift+Tab from the footer") << false;
    }

    // Twelve fields make the content taller than the 420x360 dialog, so the chrome's scroll area
    // has a range. The test checks this before relying on it.
    void tabBringsControlIntoView()
    {
        QFETCH(bool, forward);
        QWidget parent;
        parent.resize(760, 560);
        parent.show();
        QDialog dialog(&parent);
        dialog.setWindowTitle(QStringLiteral("Fly Settings"));
        auto *layout = new QVBoxLayout(&dialog);
        QList<QLineEdit *> fields;
        for (int i = 0; i < 12; ++i) {
            fields << new QLineEdit(QStringLiteral("Rate %1").arg(i + 1));
            layout->addWidget(fields.last());
        }
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
        applyDialogChrome(&dialog);
        dialog.resize(420, 360);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The scroll area and the header are found by the object names that applyDialogChrome
        // gives them.
        auto *scroll = dialog.findChild<QScrollArea *>(QStringLiteral("ostraDialogScroll"));
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        // The content scrolled away from the control Tab is about to reach.
        QScrollBar *bar = scroll->verticalScrollBar();
        // Forward scrolls to the bottom, which hides the first field; backward scrolls to the top,
        // which hides the last field.
        bar->setValue(forward ? bar->maximum() : 0);
        QLineEdit *target = forward ? fields.first() : fields.last();
        // Forward starts on the header's first push button; backward starts on the first button of
        // the button box.
        QWidget *start = forward ? dialog.findChild<QWidget *>(QStringLiteral("ostraDialogHeader"))->findChild<QPushButton *>()
                                 : qobject_cast<QWidget *>(dialog.findChild<QDialogButtonBox *>()->buttons().first());
        start->setFocus(Qt::OtherFocusReason);
        // At most four key presses are needed to reach the target from the header or the footer.
        for (int i = 0; i < 4 && !target->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QVERIFY(target->hasFocus());
        const QRect shown = scroll->viewport()->rect();
        // The field's rectangle in viewport coordinates must lie wholly inside the viewport, so a
        // field that is only partly shown fails.
        const QRect at(target->mapTo(scroll->viewport(), QPoint(0, 0)), target->size());
        QVERIFY2(shown.contains(at), qPrintable(QStringLiteral("field at y %1, view 0..%2").arg(at.y()).arg(shown.height())));
    }

    // A combo's pop-up list has an edge of its own on all four sides, square, where it lies over a
    // card of the same colour.
    void comboPopupHasAnEdge()
    {
        QComboBox combo;
        combo.addItems({QStringLiteral("Traxxas/Tamiya/Arma Standard (172-992-1811)"), QStringLiteral("Custom...")});
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        // The pop-up is a separate top-level window, so its own window is grabbed rather than the
        // combo.
        combo.showPopup();
        const QImage list = combo.view()->window()->grab().toImage();
        const QPoint middle = list.rect().center();
        // Probes the middle of each side and the top-left corner; a border colour at the corner
        // shows it is square.
        for (const QPoint edge : {QPoint(0, middle.y()), QPoint(list.width() - 1, middle.y()), QPoint(middle.x(), 0),
                                  QPoint(middle.x(), list.height() - 1), QPoint(0, 0)})
            QCOMPARE(list.pixelColor(edge), ThemeColors::borderStrong);
        // One pixel in from the left is already the surface colour, so the border there is 1 px
        // wide.
        QCOMPARE(list.pixelColor(1, middle.y()), ThemeColors::surface);
        QVERIFY(list.save(picture(QStringLiteral("combo-popup"))));
    }

    // Qt's message and input boxes wear the dialog chrome, the kit's icons, buttons without
    // icons, and take room for a sentence.
    void systemBoxes()
    {
        QWidget parent;
        parent.resize(760, 560);
        parent.show();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvane Error"),
                        QStringLiteral("Could not open the port."), QMessageBox::Ok, &parent);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Shows the theme applied the dialog chrome to Qt's own message box: the ostraDialog
        // property is set and the window is frameless.
        QVERIFY(box.property("ostraDialog").toBool());
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.width() >= 380);
        QAbstractButton *ok = box.button(QMessageBox::Ok);
        QVERIFY(ok->icon().isNull());
        QVERIFY(ok->property("primary").toBool());
        const QImage icon = box.iconPixmap().toImage();
        // Reads 3 px below the top of the icon at its middle column and expects the warning level
        // colour.
        QCOMPARE(icon.pixelColor(icon.width() / 2, 3), levelColor(LevelWarning));
        QVERIFY(box.grab().save(picture("messagebox")));

        QInputDialog input(&parent);
        input.setWindowTitle(QStringLiteral("New Profile"));
        input.setLabelText(QStringLiteral("Profile name:"));
        input.setTextValue(QStringLiteral("New Profile"));
        input.show();
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        QVERIFY(input.property("ostraDialog").toBool());
        QVERIFY(input.width() >= 380);
        QVERIFY(input.grab().save(picture("inputbox")));
    }

    void darkTheme()
    {
        // Skipped in the child run, so the child never starts another child.
        if (isDarkTheme())
            QSKIP("this run is the dark one");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QOROSTRA_THEME", "dark");
        // The child gets the parent folder of this run's ostraui artefact folder, so its dark
        // pictures can be found next to the light ones, as the check at the end requires.
        env.insert("OSTRA_ARTEFACT_DIR", QFileInfo(ostratest::artefactDir("ostraui")).absolutePath());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Passing slot names limits the child to those slots; the remaining slots are not run in
        // it.
        child.start(QCoreApplication::applicationFilePath(), {"render", "regions", "dialog", "focusRing", "ringOverControls",
                                                                  "comboPopupHasAnEdge", "systemBoxes"});
        // Waits up to 120 s. The child's output is forwarded to this run's output, and it must
        // exit normally with code 0.
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(QFile::exists(ostratest::artefactDir("ostraui") + "/shell-dark.png"));
    }

private:
    // The tile server for the "shell" map: initTestCase sets its handler, and render_data reads
    // its base URL.
    ostratest::TileServer m_tiles;
};

OSTRA_TEST_MAIN_WIDGETS(TestRender)
#include "tst_render.moc"
