#pragma once
// Wires the order list, the details panel, the logs window and the alerts the
// way the main window uses them: a click shows the order's details (and stops
// the new-order sound), a double click re-fetches the order's JSON in the
// background and shows it in the logs window, and both clicks wait for the
// database to be reachable.
class TOrderListPanel;
class TOrderDetailsPanel;
class TfrmLogs;
class TTrayAlerts;
class TMainState;
class TPlatformRegistry;

struct TPaineisPedidos {
  TOrderListPanel* Lista = nullptr;
  TOrderDetailsPanel* Detalhes = nullptr;
  TfrmLogs* Logs = nullptr;
  TTrayAlerts* Alertas = nullptr;
  TMainState* Estado = nullptr;
  TPlatformRegistry* Plataformas = nullptr;  // the double click's re-fetch
};

void ConectarPaineisPedidos(const TPaineisPedidos& p);
