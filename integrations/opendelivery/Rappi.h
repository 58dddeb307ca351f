#pragma once
// Rappi ("RP"). Its token and event polling are the Open Delivery ones (the
// Open Delivery object stands for "RP" in the registry); what Rappi adds is an
// order given as JSON text in Rappi's own format (the JSON test window's
// "TESTE" import), written by GetOrderFromJson.
#include "core/infra/Connection.h"

#include <QString>

namespace Rappi {

// Writes the order (header created when missing, any status updated; items
// replaced) in one transaction on a connection from banco. Sends no request.
// True when stored; a failure rolls back and is logged.
bool GetOrderFromJson(const QString& jsonOrder, IConnectionFactory& banco);

}  // namespace Rappi
