// The cloud pages of the window: login, the cloud video list, offline downloads.
#include "handlers.h"

namespace tavlo {

void add_result_to_cloud() {}
void log_in() {}
void fetch_login_captcha() {}
void open_registration_page() {}
void submit_code_pressed() {}
void start_offline_submission() {}
void load_video_list() {}
void play_cloud_video() {}
void delete_cloud_file() {}
void clear_cloud_folder() {}
void load_task_list() {}
void remove_task() {}
void remove_finished_tasks() {}
void remove_unfinished_tasks() {}

}  // namespace tavlo
