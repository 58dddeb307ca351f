// The logs window's hand-sent words reach a marketplace only when its code
// declares them for its action row.
#include "integrations/Marketplaces.h"
#include "support/RecordingFakes.h"

#include <gtest/gtest.h>

TEST(AcaoManual, OnlyTheWordsACodeDeclaresReachItsMarketplace) {
  auto gravador = std::make_shared<TRecordingPlatforms>();
  TPlatformRegistry registro;
  for (const char* codigo : {"IF", "AA", "MP", "AF"}) registro.Registrar(codigo, gravador);
  registro.Declarar(&AcoesDaPlataforma);
  struct TCaso {
    const char* plataforma;
    const char* palavra;
    bool enviada;
  };
  const TCaso casos[] = {
      {"IF", "PRONTO", true},          {"IF", "ACK", true},   {"MP", "traffic", true}, {"AF", "READ", true},
      {"IF", "READTOPICKUP", false},   // the choice's label, not the word it sends
      {"MP", "TRAFFIC", false},        {"AA", "T", true},
      {"AA", "PRONTO", false},  // another marketplace's word
      {"IF", "QUALQUER", false},
  };
  for (const TCaso& c : casos) {
    gravador->Limpar();
    const TResultadoAcao r = registro.AcaoManual(c.plataforma, c.palavra, "p-1");
    EXPECT_EQ(r.Ok, c.enviada) << c.plataforma << " " << c.palavra;
    EXPECT_EQ(gravador->Chamadas(),
              c.enviada ? QStringList{QString("Acao(%1,%2,p-1)").arg(c.plataforma, c.palavra)} : QStringList{})
        << c.plataforma << " " << c.palavra;
  }
}
