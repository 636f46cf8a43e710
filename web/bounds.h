// Every bound the program sets against what comes from outside (servers, pages, files),
// with its reason, in one place. No Qt here.
#pragma once

#include <cstddef>

namespace tavlo {

// ---- the request engine ----------------------------------------------------------------

// A page, a service answer or a picture is far smaller; an answer beyond this is not one
// of them and is refused whole (the request fails) instead of filling memory.
inline constexpr long long MAX_ANSWER_BYTES = 64LL * 1024 * 1024;
// The raw header block is handed out through a buffer of this size (the platform's); a
// block that does not fit is not handed out at all.
inline constexpr int RAW_HEADER_BUFFER = 5000;
// Header lines kept while an answer arrives: a header flood cannot grow memory for ever.
inline constexpr std::size_t MAX_HEADER_BYTES = 1 << 20;
// "301 Moved" answers the engine follows itself, one after another.
inline constexpr int MAX_301_FOLLOWUPS = 5;
// Requests one call may make in all, redirects followed by the transport included: the
// first request and its five follow-ups. A redirect loop ends here.
inline constexpr int MAX_REQUESTS_PER_CALL = 1 + MAX_301_FOLLOWUPS;
// A name and value of one cookie: browsers keep no more than this, and no service sets more.
inline constexpr std::size_t MAX_COOKIE_ITEM_BYTES = 4096;
// An Expires date of a Set-Cookie line is some thirty characters; a longer one is no date.
inline constexpr std::size_t MAX_COOKIE_DATE_BYTES = 64;
// The account's cookie string, which every answer may add to and which is kept from run to
// run: a service sets a dozen cookies, and common servers refuse request headers beyond
// 8 KiB. Past either bound the oldest cookies go, so the string cannot grow run by run.
inline constexpr std::size_t MAX_ACCOUNT_COOKIES = 64;
inline constexpr std::size_t MAX_ACCOUNT_COOKIE_BYTES = 8 * 1024;
// A server that does not accept the connection in this time is taken as unreachable.
inline constexpr long CONNECT_TIMEOUT_S = 30;
// An answer that moves slower than LOW_SPEED_LIMIT bytes per second for LOW_SPEED_TIME_S
// is dead.
inline constexpr long LOW_SPEED_LIMIT = 1;
inline constexpr long LOW_SPEED_TIME_S = 30;
// No call lasts longer than this, however the server trickles: pages and service answers
// are small, so a minute is ample even far away, and a worker is never held for ever.
inline constexpr long REQUEST_TIMEOUT_S = 60;

// ---- the updater -------------------------------------------------------------------------

// The program's executable is a few MiB; an announced file far beyond that is not a program
// of ours, and is refused before it fills the disk.
inline constexpr long long MAX_UPDATE_BYTES = 512LL * 1024 * 1024;
// The download of a new version gets a total time bound that grows with its size: this many
// seconds for connecting and a slow start, plus one second for every UPDATE_MIN_RATE bytes
// (of the announced size, or of what has arrived when no size was announced). The engine's
// one-minute bound fits pages, not programs; a transfer slower than this on average is
// not going to finish in a time anybody waits for.
inline constexpr long UPDATE_BASE_SECONDS = 60;
inline constexpr long long UPDATE_MIN_RATE = 16 * 1024;  // bytes per second
// Top-level windows whose titles are read when the old program is looked for by its
// window: a display holds far fewer; a flood of windows must not stall the updater.
inline constexpr unsigned long MAX_WINDOWS_LOOKED_AT = 4096;
// A window title longer than this is not the executable name we look for.
inline constexpr long MAX_WINDOW_TITLE_BYTES = 4096;

// ---- the cloud services ---------------------------------------------------------------

// Rows one list answer may give: the video list asks for 1000 files ("num=1000") and the
// task list for 100 tasks ("limit=100"); an answer that claims more is cut there.
inline constexpr std::size_t MAX_CLOUD_VIDEO_ROWS = 1000;
inline constexpr std::size_t MAX_OFFLINE_TASK_ROWS = 100;
// A list answer of that many rows is a few hundred kilobytes; one far larger is refused
// before it is cut (millions of marker pieces would fill memory).
inline constexpr std::size_t MAX_CLOUD_LIST_ANSWER_BYTES = 8 * 1024 * 1024;
// A service's own message shown to the user (an error text outside the table): a line or
// two; the rest of a longer one is cut.
inline constexpr std::size_t MAX_SERVICE_TEXT_BYTES = 512;
// A task identifier of the offline service: a decimal number; one longer than this is none.
inline constexpr std::size_t MAX_TASK_ID_DIGITS = 20;
// A verification image is a small picture of a few digits; anything bigger is not one and
// is not decoded.
inline constexpr std::size_t MAX_CODE_IMAGE_BYTES = 1024 * 1024;
// Memory the decoder may take for one such picture (Qt's allocation limit, in MiB): a
// small file that unpacks to a huge bitmap is refused.
inline constexpr int MAX_CODE_IMAGE_DECODE_MIB = 16;
// Digits of a size text taken into account: more than 30 digits of bytes is no file.
inline constexpr std::size_t MAX_SIZE_DIGITS = 30;

// ---- files ------------------------------------------------------------------------------

// The profile functions' read buffer: 10,240 bytes with the terminator.
inline constexpr std::size_t PROFILE_VALUE_MAX = 10239;
// No value can be longer than the buffer, so a settings file of more than 1 MiB is not a
// settings file: it reads as empty and is never rewritten (nor read whole into memory).
inline constexpr std::size_t PROFILE_FILE_MAX = 1024 * 1024;

// ---- the favourites store ----------------------------------------------------------------

// Rows the favourites list shows: the newest ones. Far more than anybody keeps; a table
// grown beyond it by another program must not stall the window thread for minutes.
inline constexpr std::size_t FAVOURITES_MAX_ROWS = 100000;
// A favourites file larger than this is not ours (the rows above take some tens of MiB):
// it is reported unreadable instead of being checked page by page on the window thread.
inline constexpr long long FAVOURITES_FILE_MAX = 256LL * 1024 * 1024;
// The window and tavlo-cli may reach the file at the same moment; each holds it for one
// short transaction. A holder that takes longer is stuck, and the window thread waits for
// it no longer than this.
inline constexpr int FAVOURITES_BUSY_TIMEOUT_MS = 3000;

// Our files shared with other processes (the session, the cookie store) are read, changed
// and written under a lock of their folder, held for milliseconds. A holder that keeps it
// longer than this is stuck; the write is then given up (and said), never done unlocked.
inline constexpr int SHARED_FILE_LOCK_WAIT_MS = 5000;
// The cookie store's file: a few hundred cookies at most. A larger file is not ours to
// read whole, and is never rewritten.
inline constexpr std::size_t COOKIE_FILE_MAX = 8 * 1024 * 1024;
// The command-line session file (cookies and codes of one account) is small.
inline constexpr std::size_t SESSION_FILE_MAX = 1024 * 1024;
// A password typed on standard input is one short line.
inline constexpr std::size_t PASSWORD_LINE_MAX = 4096;

// ---- the window --------------------------------------------------------------------------

// The status accumulator of the now-playing page keeps this many characters of its tail:
// a page that reports status for ever must not grow it without end.
inline constexpr int STATUS_KEEP = 8192;
// Slots for captured pop-ups of the play page (the design's table); later ones are cancelled.
inline constexpr int POPUP_SLOTS = 20;
// Frame completions reported for one load: a page with thousands of frames must not flood
// the status stream.
inline constexpr int MAX_FRAMES_REPORTED = 32;
// Pop-ups a fixed page may hand to the user's browser within EXTERNAL_POPUP_WINDOW_MS: a
// page that opens windows in a loop must not start one browser after another.
inline constexpr int EXTERNAL_POPUP_BURST = 3;
inline constexpr int EXTERNAL_POPUP_WINDOW_MS = 10000;
// The desktop's secret store answers within this time or is taken as refusing: it may ask
// the user to unlock it first, a person's time to type a password.
inline constexpr int SECRET_STORE_WAIT_MS = 60000;
// A pop-up that names no address within this time is dropped.
inline constexpr int EXTERNAL_POPUP_WAIT_MS = 10000;
// Addresses remembered as fetched afresh since the last clearing of the cache; past this
// many the cache is simply bypassed for every request until the next clearing.
inline constexpr std::size_t FRESH_ADDRESSES_MAX = 4096;

}  // namespace tavlo
