#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "cloud_gui_fixture.h"
#include "favourites/page/favourites_page.h"
#include "gui_harness.h"
#include "platform/paths.h"
#include "sandbox/sandbox.h"
#include "search/page/search_page.h"

namespace tavlo::test {

// Where the suite keeps its favourites: where the program and tavlo-cli keep them.
inline std::string favourites_file() { return data_file(FAVOURITES_FILE_NAME); }

// The search page with the rooms it hands results to: the cloud room (its offline
// submission, and its pages to follow a submitted result), the favourites, the play.
struct SearchRoom {
  SearchRoom(Shell& shell, const std::string& home)
      : cloud(shell, home + "/my.kzv"),
        favourites(shell, {favourites_file(), cloud.offline.submitter(), cloud.play()}),
        search(shell, {cloud.offline.submitter(), favourites.adder(), cloud.play(), favourites.hash_reader()}) {
    // Wired as the main window wires them.
    favourites.on_changed([this] { search.favourites_changed(); });
    cloud.tasks.on_loaded([this](const std::vector<std::string>& hashes) { search.offline_tasks_loaded(hashes); });
  }
  CloudRoom cloud;
  FavouritesPage favourites;
  tavlo::SearchPage search;
};
extern SearchRoom* the_room;

}  // namespace tavlo::test
