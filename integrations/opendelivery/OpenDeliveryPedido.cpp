#include "integrations/opendelivery/OpenDelivery.h"

bool TOpenDelivery::GetPedidoCompletoOD(const QString&, const QString&) { return false; }
bool TOpenDelivery::GetPedidoOD(const QString&, const QString&, const QString&) { return false; }
