/*
 * Builds the About dialog's labels and buttons in the constructor and lays them out at a fixed
 * size set by the details' width. details() composes the bug-report text from facts_. showDetails
 * displays it with break points after slashes, while copyDetails puts the unbroken text on the
 * clipboard. The two links are plain labels watched by the dialog's event filter, which colours
 * them on hover and opens them through openUrl on a left click. Each show made by the program, but
 * not one from the window system, refreshes the details and re-centres the dialog.
 */
#include "AboutDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <QtGlobal>

#include "Artwork.h"
#include "Publisher.h"
#include "Version.h"
#include "WindowHelpers.h"

namespace korvane {

namespace {

// The length is passed along, so the string_view need not be null-terminated.
QString text(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A plain-text label in the dialog's font, bold or of its own pixel size when asked.
QLabel* makeLabel(QWidget* parent, const QString& text, bool bold = false, int pixelHeight = 0) {
  // Plain text means a '<' in the publisher's texts shows as itself rather than being read as
  // markup. The label is the parent's child and is deleted with it.
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(bold);
  if (pixelHeight > 0) font.setPixelSize(pixelHeight);
  label->setFont(font);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(std::function<void(const QUrl&)> openUrl, AboutFacts facts,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      openUrl_(std::move(openUrl)),
      facts_(std::move(facts)) {
  setWindowTitle(QStringLiteral("About"));
  QFont face = QApplication::font();
  // One pixel size serves the whole dialog; each label starts from it, and makeLabel overrides it
  // for the title and description.
  face.setPixelSize(11);
  setFont(face);

  appPicture_ = new QLabel(this);
  const qreal ratio = devicePixelRatioF();
  // The picture is drawn in device pixels and tagged with the ratio, so it fills the fixed 55 x 55
  // logical box sharply. At a ratio of 1.5 it is painted 83 pixels across.
  QPixmap picture = art::appPicture(qRound(55 * ratio));
  picture.setDevicePixelRatio(ratio);
  appPicture_->setPixmap(picture);
  appPicture_->setFixedSize(55, 55);

  titleLabel_ =
      makeLabel(this, QStringLiteral("KORVANE v%1").arg(QString::fromLatin1(kVersion)), true, 13);
  descriptionLabel_ = makeLabel(this,
                                QStringLiteral("This utility uses SMART to determine\n"
                                               "the information of your hard disks."),
                                false, 13);
  licenceLabel_ = makeLabel(this, text(publisher::kLicence));
  licenceLabel_->setWordWrap(true);

  contactHeading_ = makeLabel(this, QStringLiteral("Contact information:"), true);
  webSiteCaption_ = makeLabel(this, QStringLiteral("Web Site:"));
  mailCaption_ = makeLabel(this, QStringLiteral("E-Mail:"));
  webSiteLink_ = makeLabel(this, text(publisher::kWebSite), true);
  mailLink_ = makeLabel(this, text(publisher::kEMail), true);
  for (QLabel* link : {webSiteLink_, mailLink_}) {
    // The links start blue, the colour unhighlightLink restores, and only the event filter makes
    // them respond to the mouse.
    setTextColor(link, Qt::blue);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }

  detailsHeading_ = makeLabel(this, QStringLiteral("For a bug report:"), true);
  detailsLabel_ = makeLabel(this, QString());
  // Long paths and the helper's line wrap at a width that fits a small screen at twice the scale;
  // a path is broken after its slashes (Copy takes the text without the breaks).
  detailsLabel_->setWordWrap(true);
  detailsLabel_->setFixedWidth(kDetailsWidth);
  // The details are filled in before the layout is built, so the fixed-size layout measures the
  // real text.
  showDetails();

  auto* buttons = new QDialogButtonBox(this);
  copyButton_ = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
  copyButton_->setToolTip(QStringLiteral("Copy the details for a bug report"));
  closeButton_ = buttons->addButton(QDialogButtonBox::Close);
  // Enter presses Close, not Copy.
  closeButton_->setDefault(true);
  connect(copyButton_, &QPushButton::clicked, this, &AboutDialog::copyDetails);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);

  auto* heading = new QVBoxLayout;
  heading->addWidget(titleLabel_);
  heading->addWidget(descriptionLabel_);
  heading->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(appPicture_, 0, Qt::AlignTop);
  top->addSpacing(12);
  // The stretch factor gives spare width to the title column, not to the picture.
  top->addLayout(heading, 1);
  auto* contacts = new QGridLayout;
  contacts->setContentsMargins(8, 0, 0, 0);
  contacts->addWidget(webSiteCaption_, 0, 0);
  contacts->addWidget(webSiteLink_, 0, 1);
  contacts->addWidget(mailCaption_, 1, 0);
  contacts->addWidget(mailLink_, 1, 1);
  contacts->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(licenceLabel_);
  layout->addSpacing(8);
  layout->addWidget(contactHeading_);
  layout->addLayout(contacts);
  layout->addSpacing(8);
  layout->addWidget(detailsHeading_);
  layout->addWidget(detailsLabel_);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  // As large as its content, and no larger: the details decide the width.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString AboutDialog::details() const {
  const QString unknown = QStringLiteral("not known");
  // An unset helperRights and an empty answer both read "not known". It is called on every
  // details() call, so Copy and each show ask afresh.
  const QString helper = facts_.helperRights ? facts_.helperRights() : unknown;
  QStringList lines;
  lines << QStringLiteral("Korvane: %1").arg(QString::fromLatin1(kVersion))
        << QStringLiteral("Qt: %1").arg(QString::fromLatin1(qVersion()))
        << QStringLiteral("SMART helper: %1").arg(helper.isEmpty() ? unknown : helper)
        << QStringLiteral("Settings: %1")
               .arg(facts_.settingsPath.isEmpty() ? unknown : facts_.settingsPath)
        << QStringLiteral("History: %1")
               .arg(facts_.historyPath.isEmpty() ? QStringLiteral("not kept") : facts_.historyPath);
  return lines.join(QLatin1Char('\n'));
}

void AboutDialog::showDetails() {
  QString shown = details();
  // U+200B is a zero-width space: it is invisible, but word wrap may break a path after any slash.
  // Only the shown text gets it; details() stays unbroken for Copy.
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));  // where a long path may break
  detailsLabel_->setText(shown);
}

void AboutDialog::copyDetails() {
  QApplication::clipboard()->setText(details());
}

void AboutDialog::openWebSite() {
  // Without an openUrl callback, both links do nothing.
  if (openUrl_) openUrl_(QUrl(text(publisher::kWebSite)));
}

void AboutDialog::openMail() {
  if (openUrl_) openUrl_(mailUrl());
}

QUrl AboutDialog::mailUrl() {
  // Built from its encoded dialog, so the query reaches the mail program exactly as written here.
  const QByteArray encoded =
      QByteArrayLiteral("mailto:") +
      QByteArray(publisher::kEMail.data(), qsizetype(publisher::kEMail.size())) +
      QByteArrayLiteral("?Subject=Korvane&Body=Hello,%20Quibrant");
  // In StrictMode, a malformed text gives an invalid QUrl rather than a guessed one.
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void AboutDialog::highlightLink(QLabel* label) {
  setTextColor(label, Qt::red);
}

void AboutDialog::unhighlightLink(QLabel* label) {
  setTextColor(label, Qt::blue);
}

void AboutDialog::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, such as restoring a minimised dialog.
  // Only the program's own shows refresh and move the dialog.
  if (!event->spontaneous()) {
    // The helper's rights as they are now (the package's install script may have set them since).
    showDetails();
    // New details can wrap onto a different number of lines, so the size is taken again before
    // centring.
    adjustSize();
    // Opens at the centre of the desktop; a dialog already on screen keeps its place.
    centerOnDesktop(*this);
  }
  QDialog::showEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  // qobject_cast gives null for anything but a label, which matches neither link and goes to the
  // base filter.
  auto* link = qobject_cast<QLabel*>(watched);
  if (link != webSiteLink_ && link != mailLink_) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
      highlightLink(link);
      break;
    case QEvent::Leave:
      unhighlightLink(link);
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A release with another button, or off the label after dragging away, opens nothing, so a
      // click can still be cancelled.
      if (mouse->button() != Qt::LeftButton || !link->rect().contains(mouse->position().toPoint()))
        break;
      if (link == webSiteLink_) openWebSite();
      if (link == mailLink_) openMail();
      // The click is consumed, so the label itself never sees it.
      return true;
    }
    default:
      break;
  }
  // Enter and Leave are passed on after recolouring, not consumed.
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
