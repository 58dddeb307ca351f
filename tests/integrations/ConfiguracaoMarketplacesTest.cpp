// Each marketplace's settings as the program reads them: the read of the two
// settings tables (start-up, the settings window's save) reaches every
// registered marketplace, and the program's start reads only what Setup.ini
// holds.
#include "MarketplaceFixture.h"
#include "core/app/Startup.h"
#include "core/infra/Crypto.h"
#include "core/infra/IniFile.h"
#include "integrations/Marketplaces.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/opendelivery/OpenDelivery.h"

namespace {

class ConfiguracaoMarketplaces : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    // When SemBanco reports no database, SetUp stops here, so none of the rows or Setup entries
    // below exist.
    if (SemBanco()) return;
    Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "ChaveDeTeste");
    CriarEstado();
    RegistrarMarketplaces(Registro, *Contexto);
    // One wide row carries most platforms' values in suffixed columns (IF, MP, AD, AF, VS, DI,
    // MC); SenhaMP is bound as ciphertext so the read must decrypt it.
    TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='if-1', EMAILMP='mp@x', SENHAMP=:s, IDLOJAAD='ad-1', "
                 "LOGINAF='af@x', SENHAAF='af-s', IDLOJAVS='vs-1', IDCLIENTDI='di-c', CLIENTSECRETDI='di-s', "
                 "IDLOJADI='di-1', IDLOJAMC='mc-1' WHERE COD=1",
                 {{":s", Criptografar("C", "mp-senha")}});
    // DD, RP and DM take their values from their own configplataforma rows, keyed by PLATAFORMA.
    TestEnv::Sql("UPDATE configplataforma SET IDLOJA='dd-1', LOGIN='dd@x', SENHA='dd-s' WHERE PLATAFORMA='DD'");
    TestEnv::Sql("UPDATE configplataforma SET IDLOJA='rp-1' WHERE PLATAFORMA='RP'");
    TestEnv::Sql("UPDATE configplataforma SET LOGIN='dm', SENHA='dm-s' WHERE PLATAFORMA='DM'");
    // The DM timeout is already seen by the start-up read, while the MC flag only shows up once
    // the tables are read.
    Work->Setup("DELIVERYMUCH", "TIMEOUT", "2500");
    Work->Setup("MISTERCHEFF", "HABILITARCHECAGEMCOMANDAS", "S");
  }
  void TearDown() override {
    // A fresh registry drops the marketplaces registered in SetUp before the base fixture tears
    // down.
    Registro = TPlatformRegistry();
    TMarketplaceTest::TearDown();
  }
  template <class T>
  T& M(const char* codigo) {
    // A dynamic_cast to a reference throws std::bad_cast when the code maps to another type, and
    // Buscar's result is dereferenced, so the code must be registered.
    return dynamic_cast<T&>(*Registro.Buscar(codigo));
  }
  void LerTabelas() {
    auto conn = TestEnv::Conexao();
    conn->Open();
    CarregarConfiguracoes(*conn, Registro);
  }
  TPlatformRegistry Registro;
};

TEST_F(ConfiguracaoMarketplaces, TheProgramsStartReadsSetupOnlyAndTheTablesReachEveryMarketplace) {
  // The program's start: the request time-out alone, and the defaults it
  // writes into Setup.ini.
  Registro.CarregarConfiguracao(TConfiguracaoLida{});
  EXPECT_EQ(LerIni("IFOOD", "ITREVALIN"), "N");
  EXPECT_EQ(M<TDeliveryMuch>("DM").ConfigDM().Ler().TimeOutDM, 2500);
  EXPECT_TRUE(M<TDeliveryMuch>("DM").ConfigDM().Ler().LoginDM.isEmpty());
  EXPECT_TRUE(M<TIfood>("IF").ConfigIF().Ler().IdLojaIF.isEmpty());
  EXPECT_FALSE(M<TOpenDelivery>("MC").ConfigOD().Ler().HabilitarChecagemComandaMC);

  // The table read keeps the 2500 timeout from Setup.ini and adds the table values; VersaoApiIF
  // comes out as 3 although SetUp sets no column for it.
  LerTabelas();
  const TConfiguracaoDeliveryMuch dm = M<TDeliveryMuch>("DM").ConfigDM().Ler();
  EXPECT_EQ(dm.TimeOutDM, 2500);
  EXPECT_EQ(dm.LoginDM, "dm");
  EXPECT_EQ(dm.SenhaDM, "dm-s");
  EXPECT_EQ(M<TIfood>("IF").ConfigIF().Ler().IdLojaIF, "if-1");
  EXPECT_EQ(M<TIfood>("IF").ConfigIF().Ler().VersaoApiIF, 3);
  const TConfiguracaoMeuPedido mp = M<TMeuPedido>("MP").ConfigMP().Ler();
  EXPECT_EQ(mp.EmailMP, "mp@x");
  // "mp-senha" here, after it was stored through Criptografar, shows that the read decrypts the
  // password.
  EXPECT_EQ(mp.SenhaMP, "mp-senha");
  EXPECT_EQ(M<TAmoDelivery>("AD").ConfigAD().Ler().IdLojaAD, "ad-1");
  const TConfiguracaoAiqfome af = M<TAiqfome>("AF").ConfigAF().Ler();
  EXPECT_EQ(af.EmailAF, "af@x");
  EXPECT_EQ(af.SenhaAF, "af-s");
  const TConfiguracaoDeliveryDireto dd = M<TDeliveryDireto>("DD").ConfigDD().Ler();
  EXPECT_EQ(dd.IDLojaDD, "dd-1");
  EXPECT_EQ(dd.EmailDD, "dd@x");
  EXPECT_EQ(dd.SenhaDD, "dd-s");
  // One object serves the five Open Delivery codes; each code brings its part.
  const TConfiguracaoOpenDelivery od = M<TOpenDelivery>("VS").ConfigOD().Ler();
  EXPECT_EQ(od.IdLojaVS, "vs-1");
  EXPECT_EQ(od.ClientIdDI, "di-c");
  EXPECT_EQ(od.ClientSecretDI, "di-s");
  EXPECT_EQ(od.IdLojaDI, "di-1");
  EXPECT_EQ(od.IdLojaMC, "mc-1");
  // IdLojaRP comes from the RP row of configplataforma, while the other Open Delivery ids come
  // from the wide row.
  EXPECT_EQ(od.IdLojaRP, "rp-1");
  EXPECT_TRUE(od.HabilitarChecagemComandaMC);
  // The same flag switches on the IPollingComandas capability found under the MC code.
  EXPECT_TRUE(Registro.Capacidade<IPollingComandas>("MC")->ChecagemComandasLigada());
}

TEST_F(ConfiguracaoMarketplaces, AnUnreadablePasswordIsLoggedAndTheRestIsStillRead) {
  // 'zz' cannot be decrypted: the read logs exactly one line under platform QT with that prefix,
  // leaves SenhaMP empty and still fills every other value.
  TestEnv::Sql("UPDATE configplataformas SET SENHAMP='zz' WHERE COD=1");
  LerTabelas();
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like :i AND PLATAFORMA='QT'",
                            {{":i", "Inicialização | Senha do Meu Pedido ilegível: %"}}),
            1);
  EXPECT_TRUE(M<TMeuPedido>("MP").ConfigMP().Ler().SenhaMP.isEmpty());
  EXPECT_EQ(M<TMeuPedido>("MP").ConfigMP().Ler().EmailMP, "mp@x");
  EXPECT_EQ(M<TAiqfome>("AF").ConfigAF().Ler().EmailAF, "af@x");
  EXPECT_EQ(M<TIfood>("IF").ConfigIF().Ler().IdLojaIF, "if-1");
}

// Without the configplataformas row what it gave stays as it was; the
// configplataforma rows are read as they are (a row gone empties its values).
TEST_F(ConfiguracaoMarketplaces, WithoutTheSettingsRowItsValuesStayAndThePerPlatformRowsAreReadAgain) {
  // The first read fills everything. The second runs after the wide row and the DD row are
  // deleted, RP is changed to rp-2 and the MC flag is set to N.
  LerTabelas();
  TestEnv::Sql("DELETE FROM configplataformas");
  TestEnv::Sql("DELETE FROM configplataforma WHERE PLATAFORMA='DD'");
  TestEnv::Sql("UPDATE configplataforma SET IDLOJA='rp-2' WHERE PLATAFORMA='RP'");
  Work->Setup("MISTERCHEFF", "HABILITARCHECAGEMCOMANDAS", "N");
  LerTabelas();
  // The IF id, the MP password and the MC store id keep the first read's values, while RP, DD and
  // the MC flag follow the new data, and DM's untouched row still gives "dm".
  EXPECT_EQ(M<TIfood>("IF").ConfigIF().Ler().IdLojaIF, "if-1");
  EXPECT_EQ(M<TMeuPedido>("MP").ConfigMP().Ler().SenhaMP, "mp-senha");
  const TConfiguracaoOpenDelivery od = M<TOpenDelivery>("VS").ConfigOD().Ler();
  EXPECT_EQ(od.IdLojaMC, "mc-1");
  EXPECT_EQ(od.IdLojaRP, "rp-2");
  EXPECT_FALSE(od.HabilitarChecagemComandaMC);
  EXPECT_TRUE(M<TDeliveryDireto>("DD").ConfigDD().Ler().IDLojaDD.isEmpty());
  EXPECT_EQ(M<TDeliveryMuch>("DM").ConfigDM().Ler().LoginDM, "dm");
}

}  // namespace
