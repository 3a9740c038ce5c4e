// Notices to the user about a drive's health, through whatever the desktop offers: Linux's
// org.freedesktop.Notifications (platform/DesktopNotifications.h), a Windows balloon or toast.
// (Moved whole from platform/DesktopNotifications.h: NoticeUrgency, NoticeAnswer, DesktopNotice,
// NotificationService, kNoticeAppName; in namespace korvane::desktop.)
#pragma once
