// The favourites page of the window.
#include "handlers.h"

namespace tavlo {

void add_result_to_favourites() {}
void load_favourites() {}
void add_favourite_to_cloud() {}
void play_favourite() {}
void delete_favourite() {}
void copy_favourite_address() {}

}  // namespace tavlo
