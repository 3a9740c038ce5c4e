// The About dialog: the program's name and version, what it does, and three links: supporting
// the developer, the publisher's web site and the publisher's mail address. The main window
// shows it without making it modal; showing it again brings it forward.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace korvane {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // openUrl hands a link to the desktop (the browser or the mail program).
  explicit AboutDialog(std::function<void(const QUrl&)> openUrl, QWidget* parent = nullptr);

  // The widgets, for the tests and the benchmarks.
  QLabel* appPicture() const { return appPicture_; }              // the program's picture
  QLabel* titleLabel() const { return titleLabel_; }              // name and version
  QLabel* descriptionLabel() const { return descriptionLabel_; }  // what the program does
  QLabel* supportLink() const { return supportLink_; }            // link: support the developer
  QPlainTextEdit* accountsMemo() const { return accountsMemo_; }  // the payment account identifiers
  QLabel* contactHeading() const { return contactHeading_; }      // "Contact information:"
  QLabel* webSiteCaption() const { return webSiteCaption_; }      // "Web Site:"
  QLabel* mailCaption() const { return mailCaption_; }            // "E-Mail:"
  QLabel* webSiteLink() const { return webSiteLink_; }            // link: the publisher's web site
  QLabel* mailLink() const { return mailLink_; }  // link: the publisher's mail address

  // The three links.
  void openSupportPage();
  void openWebSite();
  void openMail();
  // Shared by the three links: red under the mouse, blue again when it leaves.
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
  QLabel* supportLink_ = nullptr;
  QPlainTextEdit* accountsMemo_ = nullptr;
  QLabel* contactHeading_ = nullptr;
  QLabel* webSiteCaption_ = nullptr;
  QLabel* mailCaption_ = nullptr;
  QLabel* webSiteLink_ = nullptr;
  QLabel* mailLink_ = nullptr;
  std::function<void(const QUrl&)> openUrl_;
};

}  // namespace korvane
