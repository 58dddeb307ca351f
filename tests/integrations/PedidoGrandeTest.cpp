// An order far larger than the server's packet limit, first in a listing of
// the staged marketplaces (Delivery Direto, whose listing carries each order's
// JSON, and an Open Delivery marketplace, whose orders are fetched one by one):
// the large order and the orders after it are each stored once, whole, and the
// large order's kept copy is cut.
#include "OpenDeliveryFixture.h"

#include "core/app/Platforms.h"
#include "core/infra/Background.h"
#include "core/infra/Log.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/stages/Etapas.h"
#include "support/PacoteTeste.h"

#include <functional>

namespace {

constexpr qint64 kPacoteTeste = 1024 * 1024;
// About 2.5 MB of note: five times what a 1 MB packet carries as a literal.
const QString& NotaLonga() {
  static const QString nota = QString("Tocar a campainha duas vezes. ").repeated(85000);
  return nota;
}

QJsonObject PedidoDD(const QString& id, const QString& nota = {}) {
  return QJsonObject{
      {"id", id.toLongLong()},
      {"created", "2024-03-06T15:42:10.000-03:00"},
      {"type", "DELIVERY"},
      {"customer", QJsonObject{{"firstName", "Ana"}, {"lastName", "Lima"}, {"telephone", "(11) 98765-4321"}, {"id", 77}}},
      {"address", QJsonObject{{"street", "Rua A"}, {"number", "10"}, {"neighborhood", "Centro"}, {"city", "Campinas"},
                              {"state", "São Paulo"}, {"zipcode", "13000-000"}}},
      {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 5180}}},
                            {"deliveryFee", QJsonObject{{"value", 0}}},
                            {"discount", QJsonObject{{"value", 0}}},
                            {"total", QJsonObject{{"value", 5180}}},
                            {"requiredChange", QJsonObject{{"value", 0}}}}},
      {"items", QJsonArray{QJsonObject{{"id", 1}, {"name", "Pizza"}, {"customCode", "100"}, {"amount", 2},
                                       {"price", QJsonObject{{"value", 2590}}}, {"comments", nota}}}},
      {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}},
      {"isOnlinePayment", false}};
}

QJsonObject PedidoOD(const QString& id, const QString& nota = {}) {
  return QJsonObject{
      {"id", id},
      {"displayId", id.right(4)},
      {"createdAt", "2024-03-14T12:34:56Z"},
      {"type", "DELIVERY"},
      {"orderTiming", "INSTANT"},
      {"delivery", QJsonObject{{"estimatedDeliveryDateTime", "2024-03-14T13:10:00Z"},
                               {"deliveryAddress", QJsonObject{{"street", "Rua A"}, {"number", "10"},
                                                               {"district", "Centro"}, {"city", "Campinas"},
                                                               {"state", "SP"}, {"postalCode", "13010000"}}}}},
      {"customer", QJsonObject{{"id", "c-1"}, {"name", "Maria Souza"}, {"phone", QJsonObject{{"number", "5519987654321"}}}}},
      {"extraInfo", nota},
      {"total", QJsonObject{{"itemsPrice", QJsonObject{{"value", 40}}},
                            {"otherFees", QJsonObject{{"value", 0}}},
                            {"discount", QJsonObject{{"value", 0}}},
                            {"orderAmount", QJsonObject{{"value", 40}}}}},
      {"payments", QJsonObject{{"prepaid", 0}, {"pending", 40},
                               {"methods", QJsonArray{QJsonObject{{"value", 40}, {"methodInfo", "cre|Crédito"}}}}}},
      {"items", QJsonArray{QJsonObject{{"id", "i1"}, {"name", "Pizza"}, {"externalCode", "100"}, {"quantity", 2},
                                       {"unitPrice", QJsonObject{{"value", 20}}}}}}};
}

struct PedidoGrandeCase {
  const char* name;
  const char* plat;
};

class PedidoGrande : public OpenDeliveryTestBase, public ::testing::WithParamInterface<PedidoGrandeCase> {
protected:
  void SetUp() override {
    OpenDeliveryTestBase::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("DELIVERYDIRETO", "URLBASE", Server->Url() + "/");
    Work->Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-DD");
    Work->Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-DD");
    TestEnv::Sql("update configplataforma set IDLOJA='loja-9' where PLATAFORMA='DD'");
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')");
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO'), (2, 'DINHEIRO', 'DINHEIRO')");
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
                 "('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 2), ('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1)");
    Dd = std::make_shared<TDeliveryDireto>(*Contexto);
    Dd->ConfigDD().Alterar([](TConfiguracaoDeliveryDireto& s) { s.IDLojaDD = "loja-9"; });
    Dd->EstadoDD().Token.Definir("tok-DD");
    DarToken("VS");
    Od = std::shared_ptr<TOpenDelivery>(OD.release());
    Registro.Registrar("DD", Dd);
    Registro.Registrar("VS", Od);

    Pacote = std::make_unique<TPacoteMenor>(kPacoteTeste);
    TConnection::FecharConexoesOciosas();  // the listing's connection takes the small limit
    // Connections the pool's workers keep from earlier tests hold the limit
    // their session started with: ended here, they come back with the small one.
    EXPECT_TRUE(TBackground::AguardarTodas(20000));
    TestEnv::EncerrarConexoesOciosas();
  }
  void TearDown() override {
    if (Pacote) {
      EXPECT_TRUE(TBackground::AguardarTodas(20000));
      Pacote.reset();
      TConnection::FecharConexoesOciosas();  // none keeps the small limit
      TestEnv::EncerrarConexoesOciosas();
    }
    Dd.reset();
    Od.reset();
    OpenDeliveryTestBase::TearDown();
  }

  // The listing of the marketplace with the large order first.
  void Ofertar(const QString& plat, const QStringList& ids, const QString& grande) {
    if (plat == "DD") {
      QJsonArray pedidos;
      for (const QString& id : ids) pedidos.append(PedidoDD(id, id == grande ? NotaLonga() : QString()));
      Server->Responder("GET", "/admin-api/v1/orders",
                        {200, Texto(QJsonObject{{"data", QJsonObject{{"orders", pedidos}}}})});
      return;
    }
    std::vector<std::array<const char*, 3>> eventos;
    static std::vector<std::string> guardados;
    guardados.clear();
    for (const QString& id : ids) guardados.push_back(id.toStdString());
    for (const std::string& id : guardados) eventos.push_back({id.c_str(), id.c_str(), "CREATED"});
    Server->Responder("GET", "/merchant/v3/events:polling", {200, Eventos(eventos)});
    for (const QString& id : ids)
      Server->Responder("GET", "/merchant/v3/orders/" + id.toStdString(),
                        {200, Texto(PedidoOD(id, id == grande ? NotaLonga() : QString()))});
  }

  // One listing, then the stage pipeline until its downloads and imports ran.
  void Listar(const QString& plat) {
    if (plat == "DD") Dd->ListarPedidosDD();
    else Od->ListarPedidosOD(plat);
    TProcessadorEtapas etapas(*Contexto, EtapasDoRegistro(Registro), [](int) { return TResultadoAceite::Aceito; });
    for (int passe = 0; passe < 3; ++passe) {
      ASSERT_TRUE(etapas.ProcessarEtapas());
      ASSERT_TRUE(TBackground::AguardarTodas(20000));
    }
  }

  std::shared_ptr<TDeliveryDireto> Dd;
  std::shared_ptr<TOpenDelivery> Od;
  TPlatformRegistry Registro;
  std::unique_ptr<TPacoteMenor> Pacote;
};

TEST_P(PedidoGrande, TheLargeOrderAndTheNextOnesAreStoredOnce) {
  const PedidoGrandeCase c = GetParam();
  const QString p = c.plat;
  const QStringList ids{"7001", "7002", "7003"};
  Ofertar(p, ids, "7001");

  Listar(p);
  Listar(p);  // the same listing again: nothing written twice

  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    const QVariantMap chave{{":c", id}, {":p", p}};
    ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c and PLATAFORMA=:p", chave), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c and PLATAFORMA=:p and STATUS<>'X' and ETAPA>=4", chave),
              1);
    const QVariant cod = TestEnv::Valor("select COD from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA=:p", chave);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:m", {{":m", cod}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:m", {{":m", cod}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c and PLATAFORMA=:p", chave), 1);
  }
  // The large order's copy is cut to what the server takes, and that is logged.
  const qint64 guardado =
      TestEnv::Valor("select LENGTH(JSON) from ifoodpedidosjson where CODPEDIDO='7001' and PLATAFORMA=:p", {{":p", p}})
          .toLongLong();
  // (1 MiB less the statement's room) / 2, on whole characters.
  EXPECT_LE(guardado, (kPacoteTeste - kFolgaPacote) / 2);
  EXPECT_GE(guardado, (kPacoteTeste - kFolgaPacote) / 2 - 3);
  // The file's cut and the row's, each logged once over both listings.
  for (const char* copia : {"arquivo", "registro"})
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='7001' and PLATAFORMA=:p and INFO like :i",
                              {{":p", p}, {":i", QString("JSON do pedido 7001 com % bytes: ") + copia + " guardado com %"}}),
              1)
        << copia;
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'JSON do pedido % com %'"), 2);
  // Nothing failed on a dead connection.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like '%gone away%' or INFO like '%Lost connection%'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Listagens, PedidoGrande,
                         ::testing::Values(PedidoGrandeCase{"DeliveryDireto", "DD"},
                                           PedidoGrandeCase{"OpenDelivery", "VS"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
