// The About dialog: the program's name and version, what it does, its licence, the publisher's
// web site and mail address, and what helps a bug report (the Qt version, whether the SMART
// helper has its rights, where the settings and the history are kept) with a button that copies
// those details as plain text. The main window shows it without making it modal; showing it
// again brings it forward.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

namespace korvane {

// What the dialog tells of this installation, handed over by the main window (from main); the
// dialog looks nothing up itself.
struct AboutFacts {
  QString settingsPath;  // the settings file
  QString historyPath;   // the temperature history's file; empty: no history is kept
  // Whether the SMART helper has its capabilities, asked each time the dialog is shown; empty:
  // not known.
  std::function<QString()> helperRights;
};

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // openUrl hands a link to the desktop (the browser or the mail program).
  AboutDialog(std::function<void(const QUrl&)> openUrl, AboutFacts facts,
              QWidget* parent = nullptr);

  // The widgets, for the tests and the benchmarks.
  QLabel* appPicture() const { return appPicture_; }              // the program's picture
  QLabel* titleLabel() const { return titleLabel_; }              // name and version
  QLabel* descriptionLabel() const { return descriptionLabel_; }  // what the program does
  QLabel* licenceLabel() const { return licenceLabel_; }          // the licence, or that none is
  QLabel* contactHeading() const { return contactHeading_; }      // "Contact information:"
  QLabel* webSiteCaption() const { return webSiteCaption_; }      // "Web Site:"
  QLabel* mailCaption() const { return mailCaption_; }            // "E-Mail:"
  QLabel* webSiteLink() const { return webSiteLink_; }            // link: the publisher's web site
  QLabel* mailLink() const { return mailLink_; }              // link: the publisher's mail address
  QLabel* detailsHeading() const { return detailsHeading_; }  // "For a bug report:"
  QLabel* detailsLabel() const { return detailsLabel_; }      // the details, wrapped
  // The details' width, which sets the dialog's.
  static constexpr int kDetailsWidth = 460;
  QPushButton* copyButton() const { return copyButton_; }
  QPushButton* closeButton() const { return closeButton_; }

  // The details for a bug report as plain text, one "Name: value" line each.
  QString details() const;
  // Puts the details on the clipboard.
  void copyDetails();

  // The two links.
  void openWebSite();
  void openMail();
  // Shared by the links: red under the mouse, blue again when it leaves.
  void highlightLink(QLabel* label);
  void unhighlightLink(QLabel* label);

  // The mail link: a new message to the publisher with a subject and a greeting.
  static QUrl mailUrl();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* appPicture_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QLabel* licenceLabel_ = nullptr;
  QLabel* contactHeading_ = nullptr;
  QLabel* webSiteCaption_ = nullptr;
  QLabel* mailCaption_ = nullptr;
  QLabel* webSiteLink_ = nullptr;
  QLabel* mailLink_ = nullptr;
  QLabel* detailsHeading_ = nullptr;
  QLabel* detailsLabel_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  std::function<void(const QUrl&)> openUrl_;
  void showDetails();

  AboutFacts facts_;
};

}  // namespace korvane
