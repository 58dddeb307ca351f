// Broken Meu Pedido and AMO Delivery orders, through the intake's import and
// through the JSON test window: nothing written, one log row however often the
// order comes, the operator told once, and the order whole is taken.
#include "PedidoIncompletoCasos.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "core/app/State.h"
#include "integrations/ListagemFixture.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/meupedido/MeuPedido.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A complete Meu Pedido order that imports cleanly: one item (2 × 10) with one sub-item (3 × 1.5),
// paid in cash. The cases in the suite break copies of it, and the test's last step imports it
// unchanged.
QJsonObject PedidoMP() {
  return QJsonDocument::fromJson(R"({
    "id": "mp-1", "shortReference": "321", "createdDate": "2024-03-05T14:07:09.000Z", "deliveryType": "E",
    "customer": {"id": "c-9", "name": "Ana", "phone": "11 98765 4321"},
    "address": {"street": "Rua B", "house_number": "20", "city": "Campinas", "state": "São Paulo",
                "district": "Centro", "reference": "perto", "complement": "ap 1", "postal_code": "13010000"},
    "subtotal": 40, "deliveryFee": 5, "discount": 2, "cashValue": 43, "change_for": 0, "total": 43,
    "payment": {"paymentForm": "Dinheiro", "external_code": "DIN", "cashValue": 43},
    "items": [{"name": "Pizza", "externalCode": "10", "price": 10, "quantity": 2, "comment": "", "prodMode": "N",
               "SubItems": [{"name": "Borda", "items": [{"name": "Catupiry", "externalCode": "20", "price": 1.5,
                                                        "quantity": 3, "comment": ""}]}]}]
  })").object();
}

// The AMO Delivery counterpart: one product (2 × 10) with one variation item (3 × 1.5). Its _id
// "ad-1" is the id the test looks for in the logs, the window and the stored rows.
QJsonObject PedidoAD() {
  return QJsonDocument::fromJson(R"({
    "_id": "ad-1", "order": 4567, "status": "new", "created_at": "2024-03-05T14:07:09.000Z",
    "delivery_type": "delivery", "user": {"_id": "u-1", "name": "Bruno", "phone": "11999998888"},
    "delivery_address": {"street": "Rua C", "number": "30", "city": "Campinas", "state": "SP",
                         "neighborhood": "Centro", "ref": "esquina", "complement": "casa"},
    "total_delivery_tax": 5, "total_products": 39.5, "total_discount": 2, "total_order": 42.5,
    "payment_method": {"name": "Dinheiro", "ref": "din", "Type": "offline", "brand": ""},
    "payment_status": "pending",
    "products": [{"name": "Açaí", "price": 10, "qnt": 2, "ref": "10", "note": "",
                  "variations": [{"name": "Cobertura", "items": [{"name": "Leite Ninho", "price": 1.5, "qnt": 3,
                                                                  "ref": "20"}]}]}]
  })").object();
}

// One suite row. nome becomes the generated test name through the lambda at the suite's end, and
// plataforma picks both the integration and the whole order. caso holds changes given as a dotted
// path such as "items.0.price" and a value written as JSON text.
struct TCasoImportacao {
  const char* nome;
  const char* plataforma;  // "MP" or "AD"
  TPedidoIncompletoCaso caso;
};

// One fixture serves both platforms. Each case builds both integrations, and Importar calls only
// the one that plataforma selects.
class ImportacaoIncompleta : public TListagemTest, public ::testing::WithParamInterface<TCasoImportacao> {
protected:
  // When SemBanco() reports no database, the state and the integrations are not built.
  void SetUp() override {
    TListagemTest::SetUp();
    if (SemBanco()) return;
    // The state is prepared before the two integrations are built on the shared context.
    CriarEstado();
    Mp = std::make_unique<TMeuPedido>(*Contexto);
    Ad = std::make_unique<TAmoDelivery>(*Contexto);
  }
  // The integrations are released before the base fixture tears down the context they were built
  // on.
  void TearDown() override {
    Mp.reset();
    Ad.reset();
    TListagemTest::TearDown();
  }
  // Sends the order to the selected integration as JSON text, along one of two paths.
  // janelaDeTeste goes through ImportarJson with source "TESTE", as the JSON test window does.
  // Otherwise it goes through GetPedidoMP/GetPedidoAD, as a poll does. Both results are reduced to
  // a bool.
  bool Importar(const QJsonObject& pedido, bool janelaDeTeste) {
    const QString json = QString::fromStdString(Json(pedido));
    const bool mp = QString(GetParam().plataforma) == "MP";
    if (janelaDeTeste) return mp ? Mp->ImportarJson("MP", "TESTE", json, {}) : Ad->ImportarJson("AD", "TESTE", json, {});
    return mp ? Mp->GetPedidoMP(json).Ok() : Ad->GetPedidoAD(json).Ok();
  }
  std::unique_ptr<TMeuPedido> Mp;
  std::unique_ptr<TAmoDelivery> Ad;
};

TEST_P(ImportacaoIncompleta, WritesNothingLogsOnceTellsOnceThenTakesTheOrderWhole) {
  const TCasoImportacao c = GetParam();
  const bool mp = QString(c.plataforma) == "MP";
  const QJsonObject inteiro = mp ? PedidoMP() : PedidoAD();
  const QJsonObject quebrado = PedidoIncompleto::Aplicar(inteiro, c.caso);
  const QString id = mp ? "mp-1" : "ad-1";
  const QString nome = mp ? "Meu Pedido" : "AMO Delivery";

  // The same broken order is sent three times. The expectations below count what those three
  // attempts produced together.
  EXPECT_FALSE(Importar(quebrado, false));
  EXPECT_FALSE(Importar(quebrado, false));  // the next poll
  EXPECT_FALSE(Importar(quebrado, true));   // and the JSON test window
  // The log must be flushed successfully before its rows are counted.
  ASSERT_TRUE(EsvaziarLogs());
  // None of the order, item or payment tables gets a row from any of the three attempts.
  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos"}) EXPECT_EQ(TestEnv::Contar(t), 0) << t;
  // filter matches by substring, so any log line carrying this prefix counts. Three attempts must
  // leave exactly one.
  EXPECT_EQ(Logs().filter("Erro (GetPedido" + QString(c.plataforma) + "): Pedido " + id).size(), 1)
      << Logs().join('\n').toStdString();
  // The operator's window must have been told exactly once, whatever the reason text after the
  // colon is.
  EXPECT_EQ(Janela.Chamadas().filter("Pedido " + id + " da " + nome + " chegou incompleto e não foi importado: ").size(), 1)
      << Janela.Chamadas().join('\n').toStdString();

  // After the refusals, the untouched order still imports. It stores one order row, two item rows
  // (the item and its single option) and one payment row.
  EXPECT_TRUE(Importar(inteiro, false));
  EXPECT_EQ(Linhas("CODPEDIDO='" + id + "'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
}

// Each case changes the whole order at one or two paths. MpOpcaoEstouraALinha, for example, sets
// the item quantity to 100 and the option quantity to 200.
INSTANTIATE_TEST_SUITE_P(
    Casos, ImportacaoIncompleta,
    ::testing::Values(
        TCasoImportacao{"MpItensVazios", "MP", {"", {{"items", "[]"}}}},
        TCasoImportacao{"MpPrecoComVirgula", "MP", {"", {{"items.0.price", R"("25,00")"}}}},
        TCasoImportacao{"MpOpcaoNaN", "MP", {"", {{"items.0.SubItems.0.items.0.price", R"("NaN")"}}}},
        TCasoImportacao{"MpPrecoNegativo", "MP", {"", {{"items.0.price", "-10"}}}},
        TCasoImportacao{"MpQuantidadeEnorme", "MP", {"", {{"items.0.quantity", "1e10"}}}},
        TCasoImportacao{"MpOpcaoEstouraALinha", "MP", {"", {{"items.0.quantity", "100"}, {"items.0.SubItems.0.items.0.quantity", "200"}}}},
        TCasoImportacao{"AdProdutosVazios", "AD", {"", {{"products", "[]"}}}},
        TCasoImportacao{"AdPrecoComVirgula", "AD", {"", {{"products.0.price", R"("25,00")"}}}},
        TCasoImportacao{"AdTotalNaN", "AD", {"", {{"total_order", R"("NaN")"}}}},
        TCasoImportacao{"AdPrecoNegativo", "AD", {"", {{"products.0.variations.0.items.0.price", "-1.5"}}}},
        TCasoImportacao{"AdQuantidadeEnorme", "AD", {"", {{"products.0.qnt", "65536"}}}}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
