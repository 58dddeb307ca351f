#pragma once
// Delivery Much's own state inside a window's or the application's registry.
#include "core/app/Platforms.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/Plataformas.h"

#include <stdexcept>

inline TEstadoDeliveryMuch& EstadoDM(TPlatformRegistry& registro) {
  auto* dm = dynamic_cast<TDeliveryMuch*>(registro.Buscar(TPlataforma::DeliveryMuch));
  if (!dm) throw std::logic_error("Delivery Much não registrado");
  return dm->EstadoDM();
}
