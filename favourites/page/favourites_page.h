// The favourites page of the window: the favourites list and its menu; it also keeps the
// search results handed to it (加入收藏). Every action runs on the window thread; the
// store is opened and closed by each one.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <string>
#include <vector>

#include "cloud/page/offline_submission.h"
#include "favourites/favourites_store.h"
#include "playback/page/play.h"

class QLabel;
class QMenu;
class QTreeWidget;

namespace tavlo {

class Shell;

// Keeps a search result (UTF-8 texts) as a favourite. UI thread.
using AddFavourite = std::function<void(const FavouriteRecord& record)>;
// The hashes of the favourites as the store holds them now. UI thread.
using FavouriteHashes = std::function<std::vector<std::string>()>;

struct FavouritesCollaborators {
  std::string store_path;        // Favorites.mdb
  SubmitOffline submit_offline;  // 加入百度云
  Play play;                     // 破解迅雷
};

class FavouritesPage {
 public:
  FavouritesPage(Shell& shell, FavouritesCollaborators with);
  FavouritesPage(const FavouritesPage&) = delete;
  FavouritesPage& operator=(const FavouritesPage&) = delete;

  void load();
  void add(const FavouriteRecord& record);
  void delete_selected();  // asks first
  AddFavourite adder() {
    return [this](const FavouriteRecord& r) { add(r); };
  }
  FavouriteHashes hash_reader() const {
    return [path = with_.store_path] { return favourite_hashes(path); };
  }
  // Told after every add, deletion and load: the favourites may have changed. UI thread.
  void on_changed(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  std::string selected_link() const;
  void copy_selected_link();  // 复制地址

  Shell& shell_;
  FavouritesCollaborators with_;
  QLabel* root_;
  QTreeWidget* list_;
  QMenu* menu_;
  std::function<void()> changed_;
};

}  // namespace tavlo
