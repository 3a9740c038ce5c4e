/*
 * Drives the about dialog with synthetic Qt events and checks its links, texts, copied bug-report
 * details, layout and placement. The fixture builds each dialog with two callbacks. One records
 * every URL the dialog asks to open. The other counts helper-status requests and returns the
 * current value of a mutable string, so a test can change that string between showings. Links are
 * reached through accessor member-function pointers. A click is a press and release sent straight
 * to a label, and hover is an enter event followed by a leave event.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <vector>

#include "AboutDialog.h"

namespace korvane {
namespace {

class AboutTest : public ::testing::Test {
 protected:
  // Every URL the open callback receives, in order; tests clear it, or check it stays empty, to
  // prove whether a click opened anything.
  std::vector<QUrl> opened;
  // Returned by the helper callback on every call, so reassigning it after a close changes what
  // the next showing displays.
  QString helper = QStringLiteral(
      "/usr/lib/korvane/korvane-smart-helper has its capabilities "
      "(cap_dac_read_search,cap_sys_rawio,cap_sys_admin=ep)");
  // Incremented on each helper query; comparing it before and after show() proves the status is
  // asked again on reopening rather than kept from construction.
  int helperAsked = 0;
  // Declared after the fields its lambdas reach through this, so opened, helper and helperAsked
  // are already initialised when the dialog is constructed and may call them.
  AboutDialog dialog{
      [this](const QUrl& url) { opened.push_back(url); },
      AboutFacts{QStringLiteral("/home/ann/.config/Quibrant/Korvane.conf"),
                 QStringLiteral("/home/ann/.local/state/Quibrant/Korvane/history.sqlite"), [this] {
                   ++helperAsked;
                   return helper;
                 }}};
};

// Sends a press then a release at the label's centre; the release reports Qt::NoButton as still
// held, matching what a real click delivers.
void click(QLabel* label, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF inside(label->width() / 2.0, label->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), button,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(label, &release);
}

// Reads WindowText from the label's own palette, the role whose colour the hover test expects to
// change.
QColor textColor(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

// Pairs a dialog accessor, as a pointer to a const member function returning the label, with the
// exact encoded URL that clicking that label must produce.
struct Link {
  QLabel* (AboutDialog::*label)() const;
  const char* url;
};

TEST_F(AboutTest, EachLinkOpensItsAddressExactlyAsWritten) {
  const Link links[] = {
      {&AboutDialog::webSiteLink, "https://www.example.org/korvane"},
      {&AboutDialog::mailLink, "mailto:korvane@example.org?Subject=Korvane&Body=Hello,%20Quibrant"},
  };
  for (const Link& link : links) {
    opened.clear();
    // Calls the accessor through the member pointer on the fixture's dialog, then clicks the label
    // it returns.
    click((dialog.*link.label)());
    ASSERT_EQ(opened.size(), 1u) << link.url;
    // What the desktop hands to the browser or the mail program.
    EXPECT_EQ(opened[0].toEncoded(), QByteArray(link.url));
    // Checked both as encoded bytes and as a fully encoded string, so the query's comma and %20
    // must pass through neither decoded nor escaped again.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QString::fromLatin1(link.url));
  }
}

// A right click on a link and left clicks on the title and a caption must all leave opened empty.
TEST_F(AboutTest, OnlyALeftClickOpensALink) {
  click(dialog.webSiteLink(), Qt::RightButton);
  click(dialog.titleLabel());
  click(dialog.webSiteCaption());
  EXPECT_TRUE(opened.empty());
}

TEST_F(AboutTest, LinksTurnRedUnderTheMouseAndBlueWhenItLeaves) {
  for (QLabel* link : {dialog.webSiteLink(), dialog.mailLink()}) {
    EXPECT_EQ(textColor(link), QColor(Qt::blue)) << link->text().toStdString();
    // The enter event is sent directly without moving a real pointer, so the colour change must
    // come from the label's own event handling.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), link->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(textColor(link), QColor(Qt::red)) << link->text().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(textColor(link), QColor(Qt::blue)) << link->text().toStdString();
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().bold());
  }
}

TEST_F(AboutTest, ShowsNameVersionLicenceAndContactsWithoutPlaceholders) {
  EXPECT_EQ(dialog.windowTitle(), "About");
  EXPECT_EQ(dialog.titleLabel()->text(), "KORVANE v2.2");
  EXPECT_TRUE(dialog.titleLabel()->font().bold());
  // QFont::pixelSize returns -1 for a font sized in points, so these checks also require pixel
  // sizing.
  EXPECT_EQ(dialog.titleLabel()->font().pixelSize(), 13);
  EXPECT_EQ(dialog.descriptionLabel()->font().pixelSize(), 13);
  EXPECT_TRUE(dialog.descriptionLabel()->text().contains("SMART"));
  // What debian/copyright says: no licence is granted.
  EXPECT_EQ(dialog.licenceLabel()->text(),
            "No licence has been declared for this copy: all rights are reserved by Quibrant.");
  EXPECT_EQ(dialog.contactHeading()->text(), "Contact information:");
  EXPECT_TRUE(dialog.contactHeading()->font().bold());
  EXPECT_EQ(dialog.webSiteCaption()->text(), "Web Site:");
  EXPECT_EQ(dialog.mailCaption()->text(), "E-Mail:");
  EXPECT_EQ(dialog.webSiteLink()->text(), "https://www.example.org/korvane");
  EXPECT_EQ(dialog.mailLink()->text(), "korvane@example.org");
  ASSERT_FALSE(dialog.appPicture()->pixmap().isNull());
  // Measured in device-independent pixels, so the 55 by 55 size holds at any device pixel ratio.
  EXPECT_EQ(dialog.appPicture()->pixmap().deviceIndependentSize(), QSizeF(55, 55));
  // No account list and no donation heading: nothing a user could take for a real account.
  EXPECT_TRUE(dialog.findChildren<QPlainTextEdit*>().isEmpty());
  // Every label, found recursively among the dialog's children, is searched for texts that could
  // pass for an account or donation request.
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains("ACCOUNT", Qt::CaseInsensitive))
        << label->text().toStdString();
    EXPECT_FALSE(label->text().contains("support the developer")) << label->text().toStdString();
    EXPECT_FALSE(label->text().contains("Money")) << label->text().toStdString();
  }
}

// What helps a bug report, from the facts the window hands over; Copy puts exactly that on the
// clipboard as plain text.
TEST_F(AboutTest, TheDetailsForABugReportAreTheInjectedFactsAndCopyTakesThem) {
  // The Qt line uses the runtime qVersion(), so the expectation follows whichever Qt the tests run
  // with; the helper line is the fixture's helper string verbatim.
  const QString expected =
      QStringLiteral(
          "Korvane: 2.2\n"
          "Qt: %1\n"
          "SMART helper: /usr/lib/korvane/korvane-smart-helper has its capabilities "
          "(cap_dac_read_search,cap_sys_rawio,cap_sys_admin=ep)\n"
          "Settings: /home/ann/.config/Quibrant/Korvane.conf\n"
          "History: /home/ann/.local/state/Quibrant/Korvane/history.sqlite")
          .arg(QString::fromLatin1(qVersion()));
  EXPECT_EQ(dialog.details(), expected);
  dialog.show();
  // Shown with places to break a long path after its slashes, and nothing else changed.
  EXPECT_EQ(dialog.detailsLabel()->text().remove(QChar(0x200b)), expected);
  // Plain text format keeps markup-like characters in a path from being interpreted as rich text.
  EXPECT_EQ(dialog.detailsLabel()->textFormat(), Qt::PlainText);
  // Different text goes on the clipboard first, so the later comparison passes only if Copy
  // actually wrote to it.
  QApplication::clipboard()->setText(QStringLiteral("something else"));
  dialog.copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
  EXPECT_EQ(dialog.copyButton()->text(), "Copy");

  // The helper's rights are asked again at each opening: given them meanwhile, it says so.
  dialog.close();
  // Taken after close and before the helper string changes, so only queries made by the following
  // show() are counted.
  const int asked = helperAsked;
  helper = QStringLiteral("/usr/lib/korvane/korvane-smart-helper is missing");
  dialog.show();
  EXPECT_GT(helperAsked, asked);
  EXPECT_TRUE(dialog.detailsLabel()
                  ->text()
                  .remove(QChar(0x200b))
                  .contains("SMART helper: /usr/lib/korvane/korvane-smart-helper is missing\n"));
  dialog.closeButton()->click();
  EXPECT_FALSE(dialog.isVisible());

  // Without a history and with nothing known of the helper.
  AboutDialog bare({}, AboutFacts{QStringLiteral("/c/Korvane.conf"), QString(), {}});
  EXPECT_TRUE(bare.details().contains("SMART helper: not known\n"));
  EXPECT_TRUE(bare.details().endsWith("Settings: /c/Korvane.conf\nHistory: not kept"));
}

// With KORVANE_SCREENSHOT_DIR set, the dialog as shown, in the palette it has and in a dark one
// (the Fusion style's, since no platform theme here has one), saved there as PNG pictures.
void saveScreenshots(QWidget& dialog) {
  const QByteArray dir = qgetenv("KORVANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  dialog.grab().save(QString::fromUtf8(dir) + QStringLiteral("/about.png"));
  // Style and palette are application-wide, so both are saved here and restored after the dark
  // capture to keep later tests unaffected.
  const QString style = QApplication::style()->name();
  const QPalette light = QApplication::palette();
  QApplication::setStyle(QStringLiteral("Fusion"));
  // QPalette(button, window) derives the remaining roles from these two colours; the text roles
  // are then set to light grey so text stays readable.
  QPalette dark(QColor(53, 53, 56), QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 32));
  QApplication::setPalette(dark);
  dialog.setPalette(dark);
  dialog.grab().save(QString::fromUtf8(dir) + QStringLiteral("/about-dark.png"));
  QApplication::setStyle(style);
  QApplication::setPalette(light);
  dialog.setPalette(light);
}

TEST_F(AboutTest, NothingIsCutOff) {
  dialog.show();
  QApplication::processEvents();
  saveScreenshots(dialog);
  // Equal minimum and maximum sizes mean the dialog cannot be resized.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  // However long the helper's line and the paths, the dialog fits a 1280-pixel screen at twice
  // the scale.
  EXPECT_LE(dialog.width(), 600);
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    // A word-wrapped label's height depends on its width, so the height needed at its actual width
    // is used; other labels use their plain size hint.
    const QSize hint = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                                 label->heightForWidth(label->width()))
                                         : label->sizeHint();
    EXPECT_GE(label->width(), hint.width());
    EXPECT_GE(label->height(), hint.height());
    EXPECT_TRUE(dialog.rect().contains(label->geometry()));
  }
  // Button positions are mapped to dialog coordinates first, so buttons nested inside another
  // widget are compared in the same frame as the dialog's rectangle.
  for (QPushButton* button : {dialog.copyButton(), dialog.closeButton()})
    EXPECT_TRUE(dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint()), button->size())))
        << button->text().toStdString();
}

TEST_F(AboutTest, OpensWithoutModalityAtTheDesktopCentreAndKeepsItsPlaceWhenShownAgain) {
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  // The frame geometry includes window decorations, and the available geometry leaves out desktop
  // panels.
  EXPECT_EQ(dialog.frameGeometry().center(), dialog.screen()->availableGeometry().center());
  // Moving by 40 by 30 and showing again must keep that position, so showing must not recentre a
  // dialog that is already placed.
  dialog.move(dialog.pos() + QPoint(40, 30));
  const QPoint moved = dialog.pos();
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  EXPECT_EQ(dialog.pos(), moved);
}

}  // namespace
}  // namespace korvane
