// The window's handler table: what its controls, lists and menus call. The window (app/)
// connects these; each is defined in the room that owns it, and app/ links the rooms. Each
// runs on the UI thread unless it is started through start_worker.
#pragma once

#include "platform/qt/window_side.h"

namespace tavlo {

// Search page (search/).
void start_search();
void load_more_results();
void search_box_pressed();     // left-button press in 搜索内容框
void search_box_focus_lost();  // 搜索内容框 lost the focus
void add_result_to_cloud();
void play_result();
void add_result_to_favourites();
void copy_result_address();

// Favourites page (favourites/).
void load_favourites();
void add_favourite_to_cloud();
void play_favourite();
void delete_favourite();
void copy_favourite_address();

// Cloud account, offline tasks and cloud videos (cloud/).
// 登录百度BN: checks the input, then starts the login worker with copies of what it sends.
void log_in();
void fetch_login_captcha();     // left-button press on 画板2; the window waits, alive
void open_registration_page();
void submit_code_pressed();     // 提交BN, or Enter in 提交验证码
// Starts the offline submission of play_address (the search results' and the favourites'
// "加入百度云"): the worker gets copies of what it sends, taken here on the UI thread.
void start_offline_submission();
void load_video_list();         // worker body: start it through start_worker
void play_cloud_video();
void delete_cloud_file();       // the request, then a reload
void clear_cloud_folder();      // asks first
void load_task_list();          // worker body: start it through start_worker
void remove_task();
void remove_finished_tasks();
void remove_unfinished_tasks();

// Update check (app/).
void update_timer_tick();
void check_for_update();        // worker

// Settings file (app/): remembers the account of a successful login (any thread; the
// controls are read on the UI thread).
void save_account();

}  // namespace tavlo
