#pragma once

// The ten picture groups (Main, FileList, player, Popup, settime, Setting1,
// Setting2, Setting3, ScreenSaver, Adas) are compiled-in Qt resources that
// static initialisers register before main runs and unregister at exit.
//
// Returns the number of groups registered. The link options of dashcam_system
// make every program that links it keep this function, and with it the
// registrations and the pictures, even though nothing calls it.
extern "C" int dashcamPictureGroups();
