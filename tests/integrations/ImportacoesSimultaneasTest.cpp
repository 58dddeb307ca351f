// Two marketplaces importing large orders at the same moment, on an item
// table that starts small (where the server would scan it): neither import
// may wait on the other's rows, so every order is stored at its first try.
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/app/State.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <barrier>
#include <thread>

namespace {

// Each order has 30 items with 3 options each. Item codes run from 1001 to 1030 and option codes
// from 2001 to 2090 (2001 + i·3 + j). The test's produtos rows use the same codes.
constexpr int kItens = 30, kOpcoes = 3;

// Builds an iFood order as JSON text. Each item is 2 × 10 = 20, plus 3 options at 1.5 = 4.5. So
// subTotal is 30 × 24.5 = 735 and orderAmount is 735 + 5 = 740, all prepaid by card.
QString PedidoIF(const QString& id) {
  QJsonArray itens;
  for (int i = 0; i < kItens; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < kOpcoes; ++j)
      opcoes.append(QJsonObject{{"externalCode", QString::number(2001 + i * kOpcoes + j)},
                                {"name", QString("Opção %1.%2").arg(i).arg(j)},
                                {"quantity", 1}, {"unitPrice", 1.5}, {"price", 1.5}});
    itens.append(QJsonObject{{"externalCode", QString::number(1001 + i)}, {"name", QString("Item %1").arg(i)},
                             {"quantity", 2}, {"unitPrice", 10.0}, {"optionsPrice", 4.5}, {"price", 20.0},
                             {"options", opcoes}});
  }
  QJsonObject p;
  p["id"] = id;
  p["displayId"] = "9999";
  p["createdAt"] = "2024-03-06T13:05:09.123Z";
  p["orderType"] = "DELIVERY";
  p["delivery"] = QJsonObject{{"deliveryAddress", QJsonObject{{"streetName", "Rua A"}, {"streetNumber", "1"},
                                                               {"neighborhood", "Centro"}, {"city", "Campinas"},
                                                               {"state", "SP"}, {"postalCode", "13010000"}}}};
  p["customer"] = QJsonObject{{"id", "c1"}, {"name", "Cliente"}, {"phone", QJsonObject{{"number", "11999998888"}}}};
  p["total"] = QJsonObject{{"subTotal", 735}, {"deliveryFee", 5}, {"orderAmount", 740}};
  p["items"] = itens;
  p["payments"] = QJsonObject{
      {"prepaid", 740},
      {"methods", QJsonArray{QJsonObject{{"method", "CREDIT"}, {"type", "ONLINE"}, {"value", 740},
                                         {"card", QJsonObject{{"brand", "VISA"}}}}}}};
  return QString::fromUtf8(QJsonDocument(p).toJson());
}

// Builds a Delivery Much response: the order sits in a one-element "docs" array. Each product's
// total_price is 2 × (10 + 3 × 1.5) = 29. So subtotal is 30 × 29 = 870 and total is 870 + 5 = 875.
QJsonObject PedidoDM(const QString& id) {
  QJsonArray produtos;
  for (int i = 0; i < kItens; ++i) {
    QJsonArray itens;
    for (int j = 0; j < kOpcoes; ++j)
      itens.append(QJsonObject{{"id_erp", QString::number(2001 + i * kOpcoes + j)},
                               {"name", QString("Opção %1.%2").arg(i).arg(j)}, {"price", 1.5}});
    produtos.append(QJsonObject{
        {"id", QString("p%1").arg(i)}, {"name", QString("Item %1").arg(i)},
        {"id_erp", QString::number(1001 + i)}, {"total_price", 29}, {"quantity", 2},
        {"size_options", QJsonObject{{"size", QJsonObject{{"price", 10}}}}},
        {"groups", QJsonArray{QJsonObject{{"name", "Grupo"},
                                          {"subgroups", QJsonArray{QJsonObject{{"name", "Sub"}, {"items", itens}}}}}}}});
  }
  QJsonObject p{{"id", id},
                {"code", "A1B2"},
                {"status", "OPENED"},
                {"stage", "WAITING_COMPANY"},
                {"created_at", "2024-03-06T15:04:05.000Z"},
                {"consumer", QJsonObject{{"id", "cli-9"}, {"name", "Maria"}, {"phone", "11987654321"}}},
                {"delivery_form", QJsonObject{{"method", "DELIVERY"},
                                              {"address", QJsonObject{{"street", "Rua A"}, {"number", "10"},
                                                                      {"city", "Campinas"}, {"state_acronym", "SP"},
                                                                      {"district", "Centro"},
                                                                      {"postal_code", "13010000"}}}}},
                {"payment", QJsonObject{{"delivery", 5}, {"subtotal", 870}, {"total", 875},
                                        {"payment_form", QJsonObject{{"method", "CREDIT_CARD"}}}}},
                {"products", produtos}};
  return QJsonObject{{"docs", QJsonArray{p}}};
}

}  // namespace

// Adds nothing to TDatabaseTest; the test seeds its own products.
class ImportacoesSimultaneas : public TDatabaseTest {};

TEST_F(ImportacoesSimultaneas, TwoMarketplacesStoreLargeOrdersAtOnceWithoutARetry) {
  QStringList produtos;
  // One multi-row insert creates 30 products of type 'P' for the items and 90 of type 'C' for the
  // options.
  for (int i = 0; i < kItens; ++i) produtos << QString("('%1','Item','P','N')").arg(1001 + i);
  for (int i = 0; i < kItens * kOpcoes; ++i) produtos << QString("('%1','Opção','C','N')").arg(2001 + i);
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES " + produtos.join(','));

  // Each integration gets its own state, window, platforms and context, so the two threads share
  // no test double.
  TEstadoTeste estadoIF, estadoDM;
  TRecordingMainWindow janelaIF, janelaDM;
  TRecordingPlatforms plataformasIF, plataformasDM;
  TAppContext ctxIF{estadoIF, janelaIF, plataformasIF, FabricaConexoesPadrao(), ClienteHttpPadrao()},
      ctxDM{estadoDM, janelaDM, plataformasDM, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TIfood ifood(ctxIF);
  TDeliveryMuch dm(ctxDM);

  // The retry counter is read first, so only this test's retries are counted.
  const int repetidasAntes = TOrderWriter::TransacoesRepetidas();
  constexpr int kRodadas = 20;
  for (int r = 0; r < kRodadas; ++r) {
    // Fresh ids each round, so no order repeats an earlier one.
    const QString idIF = QString("if-%1").arg(r), idDM = QString("dm-%1").arg(r);
    const QString jsonIF = PedidoIF(idIF);
    const QJsonObject respostaDM = PedidoDM(idDM);
    // The barrier releases both threads only when both have arrived, so the two imports start
    // together. The lambdas capture by reference, which is why both joins come before either
    // result is read.
    std::barrier juntos(2);
    TResultadoEntrada resIF;
    bool okDM = false;
    std::thread a([&] {
      juntos.arrive_and_wait();
      resIF = ifood.GetPedidoIF30("TESTE", {}, jsonIF);
    });
    std::thread b([&] {
      juntos.arrive_and_wait();
      okDM = dm.GetPedidoDM(idDM, respostaDM);
    });
    a.join();
    b.join();
    // ASSERT stops at the first failing round and reports the iFood error text.
    ASSERT_TRUE(resIF.Ok()) << "round " << r << ": " << qPrintable(resIF.Erro);
    ASSERT_TRUE(okDM) << "round " << r;
  }
  // Any transaction repeated after a deadlock or lock wait fails the test, even if the order was
  // finally stored.
  EXPECT_EQ(TOrderWriter::TransacoesRepetidas() - repetidasAntes, 0) << "a transaction met a deadlock or lock wait";
  // No "tentativa" row may be logged for the order writes either.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Gravação do pedido | tentativa%'"), 0);
  for (const QString& plataforma : {QString("IF"), QString("DM")}) {
    // 20 rounds give 20 stored orders per platform.
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA=:p", {{":p", plataforma}}), kRodadas);
    // Every option is linked to a parent of its own order.
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento d join ifoodmovimento m on m.COD=d.CODMOV",
                              "m.PLATAFORMA=:p and d.CODPAI<>0", {{":p", plataforma}}),
              kRodadas * kItens * kOpcoes);
    // No option row may point to a row that is missing, belongs to another order, or is itself an
    // option.
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento d join ifoodmovimento m on m.COD=d.CODMOV",
                              "m.PLATAFORMA=:p and d.CODPAI<>0 and not exists (select 1 from ifooddetmovimento pai "
                              "where pai.COD=d.CODPAI and pai.CODMOV=d.CODMOV and pai.CODPAI=0)",
                              {{":p", plataforma}}),
              0);
  }
}
