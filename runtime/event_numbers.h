// Event numbers that the runtime, the application and the networking library share.
//
// Only numbers with a fixed meaning across subsystems belong here; a window's own events and the
// networking library's service event blocks (handed out at run time) do not.
#pragma once

namespace runtime::event {

inline constexpr int kAccepted = 1;
inline constexpr int kCloseWindow = 513;
inline constexpr int kCloseDown = 514;
inline constexpr int kOpenWindow = 515;
inline constexpr int kGainFocus = 518;
inline constexpr int kTimer = 523;
inline constexpr int kCompleted = 549;
// Posted by the refresh object to threads 1 to 64 after a refresh was processed.
inline constexpr int kRefresh = 1170;
// The networking library's callback window tells its loader that it is up.
inline constexpr int kCallBackWindowHappy = 3107;

}  // namespace runtime::event
