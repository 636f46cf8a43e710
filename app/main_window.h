// The main window: a frameless 700 x 455 window made of pictures. It makes the shell and
// every page, places them, and switches between them with the top row and side buttons.
#pragma once

#include <QPixmap>
#include <QStringList>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavlo {

inline constexpr int MAIN_WIDTH = 700;
inline constexpr int MAIN_HEIGHT = 455;

class Browser;
class CloudPlayPage;
class FavouritesPage;
class LoginPage;
class NowPlayingPage;
class OfflineSubmission;
class PictureButton;
class SearchPage;
class Shell;
class TaskPage;
class UpdateCheck;
class VideoPage;

class MainWindowWidget : public QWidget {
 public:
  MainWindowWidget();
  void set_background(const QPixmap& pm);
  // Runs `fn` from the event loop once the window has been drawn for the first time (each
  // in the order given).
  void after_first_paint(std::function<void()> fn);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  QPixmap background_;
  QPoint drag_offset_;
  QPoint press_at_;
  bool pressed_ = false;   // the left button went down on the background and is held
  bool dragging_ = false;  // the window follows the pointer itself
  bool probed_ = false;
  std::vector<std::function<void()>> after_first_paint_;
};

// Where the window keeps its files.
struct WindowFiles {
  std::string settings;    // my.kzv
  std::string favourites;  // Favorites.mdb
};

// The pictures the window shows first (to decode them while it is being made).
QStringList first_page_art();

class MainWindow {
 public:
  // Builds the window with every page and wires it; not yet shown. UI thread.
  explicit MainWindow(WindowFiles files);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window; once it is drawn the announcement loads and the update timer runs.
  void show();
  // Plays `link` as if pasted on the cloud-play page and its button pressed, once the window
  // has been drawn.
  void open_link(const QString& link);
  // Shows the window in front of the others, restored if it was minimised.
  void bring_to_front();

  MainWindowWidget* widget() const { return window_; }
  const WindowFiles& files() const { return files_; }
  Shell& shell() { return *shell_; }
  NowPlayingPage& now_playing() { return *now_playing_; }
  CloudPlayPage& cloud_play() { return *cloud_play_; }
  LoginPage& login() { return *login_; }
  VideoPage& videos() { return *videos_; }
  TaskPage& tasks() { return *tasks_; }
  OfflineSubmission& offline() { return *offline_; }
  FavouritesPage& favourites() { return *favourites_; }
  SearchPage& search() { return *search_; }

 private:
  void make_top_row();
  void make_side_buttons();
  void make_live_tv();
  void follow_pages();

  WindowFiles files_;
  MainWindowWidget* window_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<NowPlayingPage> now_playing_;
  std::unique_ptr<CloudPlayPage> cloud_play_;
  std::unique_ptr<LoginPage> login_;
  std::unique_ptr<VideoPage> videos_;
  std::unique_ptr<TaskPage> tasks_;
  std::unique_ptr<OfflineSubmission> offline_;
  std::unique_ptr<FavouritesPage> favourites_;
  std::unique_ptr<SearchPage> search_;
  std::unique_ptr<UpdateCheck> update_check_;

  // The top row.
  PictureButton* my_films_button_;
  PictureButton* search_button_;
  PictureButton* live_tv_button_;
  PictureButton* now_playing_button_;
  PictureButton* close_live_tv_;
  PictureButton* close_now_playing_;
  // The side buttons of 我的影片, in the order of its pages.
  PictureButton* side_[5];
  Browser* live_tv_;
};

}  // namespace tavlo
