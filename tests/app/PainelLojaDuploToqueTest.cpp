// The Delivery Much store switch pressed twice in a row while the first
// call is still out (one direction answering slowly): the store ends in the
// state of the last press, and the panel says so.
#include "EstadoDM.h"
#include "core/infra/Background.h"
#include "core/infra/IniFile.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/Inicial.h"
#include "ui/FancyDialog.h"
#include "ui/LiveUpdate.h"

#include <QCheckBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

class PainelLojaDuploToque : public TDatabaseTest {};

TEST_F(PainelLojaDuploToque, TheLastPressDecidesTheStoreAndThePanel) {
  struct Caso {
    const char* nome;
    const char* inicial;  // the store's state before the presses
    int atrasoOnline, atrasoOffline;
    const char* ultimo;  // the last request and the store's final state
    const char* rotulo;
  };
  const Caso casos[] = {
      {"closed slowly, opened at once", "ONLINE", 0, 800, "online", "Loja Aberta!"},
      {"opened slowly, closed at once", "OFFLINE", 800, 0, "offline", "Loja Fechada!"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TFakeHttpServer server;
    Work->Instalacao("DELIVERYMUCH", "URLBASE", server.Url() + "/api");
    server.Responder("PATCH", "/api/companies/comp-1/online", {204, "", "application/json", c.atrasoOnline});
    server.Responder("PATCH", "/api/companies/comp-1/offline", {204, "", "application/json", c.atrasoOffline});
    TJanelaInicialTeste frm;
    TEstadoDeliveryMuch& dm = EstadoDM(frm.Plataformas());
    dm.Token.Definir("tok");
    dm.CompanyId.Definir("comp-1");
    dm.Online.Definir(c.inicial);
    frm.resize(1000, 700);
    frm.show();
    emit frm.findChild<TLabelClicavel*>("imgConectadoDM")->clicked();
    QCheckBox* sw = frm.findChild<QCheckBox*>("swAbrirLojaDM");
    // Closing asks first; the operator answers "Sim" at once.
    auto pressionar = [&] {
      const bool fechar = sw->isChecked();
      sw->click();
      if (!fechar) return;
      auto* diag = frm.findChild<TFancyDialog*>("diag");
      ASSERT_TRUE(TestEnv::Esperar([&] { return diag->Aberto() && diag->RectBtn1->isVisible(); }));
      diag->RectBtn1->click();
      ASSERT_TRUE(TestEnv::Esperar([&] { return !diag->Aberto() && !sw->isChecked(); }));
    };
    pressionar();
    pressionar();
    ASSERT_TRUE(TestEnv::Esperar([&] {
      return TBackground::TarefasAtivas() == 0 &&
             server.Requests("PATCH", "/api/companies/comp-1/online").size() +
                     server.Requests("PATCH", "/api/companies/comp-1/offline").size() >= 2;
    }));
    QCoreApplication::processEvents();  // the last reply's hand-over to the window
    const auto pedidos = server.Requests();
    ASSERT_FALSE(pedidos.empty());
    EXPECT_EQ(pedidos.back().Path, "/api/companies/comp-1/" + std::string(c.ultimo));
    EXPECT_EQ(dm.Online.Valor().toStdString(), QString(c.ultimo).toUpper().toStdString());
    EXPECT_EQ(frm.findChild<QLabel*>("lbStatusLojaDM")->text().toStdString(), c.rotulo);
    EXPECT_EQ(sw->isChecked(), QString(c.ultimo) == "online");
    frm.ConfirmarFechamento = [] { return true; };
    frm.close();
  }
}

}  // namespace
