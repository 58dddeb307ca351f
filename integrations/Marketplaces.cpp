#include "integrations/Marketplaces.h"

#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/anotaai/AnotaAi.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/pedidos10/Pedidos10.h"

#include <map>

void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context) {
  registry.Registrar("IF", std::make_shared<TIfood>(context));
  auto openDelivery = std::make_shared<TOpenDelivery>(context);
  for (const char* codigo : {"VS", "DI", "MC", "AM", "RP"}) registry.Registrar(codigo, openDelivery);
  registry.Registrar("DD", std::make_shared<TDeliveryDireto>(context));
  registry.Registrar("DM", std::make_shared<TDeliveryMuch>(context));
  registry.Registrar("MP", std::make_shared<TMeuPedido>(context));
  registry.Registrar("AD", std::make_shared<TAmoDelivery>(context));
  registry.Registrar("AF", std::make_shared<TAiqfome>(context));
  registry.Registrar("AA", std::make_shared<TAnotaAi>(context));
  registry.Registrar("P10", std::make_shared<TPedidos10>());
}

TAcoesPlataforma AcoesDaPlataforma(const QString& plataforma) {
  static const std::map<QString, TAcoesPlataforma (*)(const QString&)> tabela{
      {"IF", &TIfood::AcoesDe},         {"DM", &TDeliveryMuch::AcoesDe}, {"DD", &TDeliveryDireto::AcoesDe},
      {"AA", &TAnotaAi::AcoesDe},       {"MP", &TMeuPedido::AcoesDe},    {"AD", &TAmoDelivery::AcoesDe},
      {"AF", &TAiqfome::AcoesDe},       {"VS", &TOpenDelivery::AcoesDe}, {"DI", &TOpenDelivery::AcoesDe},
      {"MC", &TOpenDelivery::AcoesDe},  {"AM", &TOpenDelivery::AcoesDe}, {"RP", &TOpenDelivery::AcoesDe}};
  auto it = tabela.find(plataforma.toUpper());
  return it == tabela.end() ? TAcoesPlataforma{} : it->second(plataforma);
}

void RelatarRecusaPedido(IPerguntas* janela, const QString& plataforma, const QString& codPedido,
                         const TPedidoIncompleto& e, const QString& inicioLog) {
  TVerificacaoPedido::RelatarPedidoRecusado(janela, plataforma, AcoesDaPlataforma(plataforma).Nome, codPedido, e,
                                            inicioLog);
}
