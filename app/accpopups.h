#pragma once

class CWorkingProcedures;
class QObject;

// Shows the ACC notices the power procedures ask for (AccPopupAsked) as
// popups, for as long as `context` lives: without parent, so that a notice
// stays over whatever screen is in front, destroyed when it closes; one
// asked for with stopOnClose runs the procedures' StopRecClose() as it goes.
void ConnectAccPopups(CWorkingProcedures* proc, QObject* context);
