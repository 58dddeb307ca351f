#include "integrations/Marketplaces.h"

#include "integrations/anotaai/AnotaAi.h"
#include "integrations/ifood/Ifood.h"

void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context) {
  (void)registry;
  (void)context;
  registry.Registrar("IF", std::make_shared<TIfood>(context));
  registry.Registrar("AA", std::make_shared<TAnotaAi>(context));
}
