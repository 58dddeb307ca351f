#include "integrations/Marketplaces.h"

void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context) {
  (void)registry;
  (void)context;
}
