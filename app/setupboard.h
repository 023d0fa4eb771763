#pragma once

class CSettingInfo;

// Sets the board from freshly initialised settings: the speaker to the
// setting's volume, the rear camera powered, the microphone on. Handed to
// g_SettingInfo (m_fnApplyToBoard) when the main window starts.
void ApplySetupToBoard(const CSettingInfo& setting);
