#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "support/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(IniFile, ReadsWhatWasWrittenIgnoringCaseAndKeepsOtherLines) {
  TWorkDir work;
  QFile f(work.File("Setup.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("; comment\r\n[Geral]\r\nAceitarPedidoAuto = S \r\nOUTRA=1\r\n\r\n[IFOOD]\r\nHABILITARIF=N\r\n");
  f.close();

  EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "S");
  EXPECT_TRUE(IniHabilitado("geral", "aceitarpedidoauto"));
  EXPECT_FALSE(IniHabilitado("IFOOD", "HABILITARIF"));
  EXPECT_EQ(LerIni("IFOOD", "ausente"), "");
  EXPECT_EQ(LerIni("AUSENTE", "HABILITARIF"), "");

  GravarIni("IFOOD", "habilitarif", "S");
  GravarIni("IFOOD", "ITREVALIN", "N");
  GravarIni("CONFIG", "FUSO", "-03:00");
  EXPECT_EQ(LerIni("IFOOD", "HABILITARIF"), "S");
  EXPECT_EQ(LerIni("IFOOD", "ITREVALIN"), "N");
  EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
  EXPECT_EQ(LerIni("GERAL", "OUTRA"), "1");

  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.startsWith("; comment")) << text.toStdString();
  EXPECT_EQ(text.count("[IFOOD]"), 1);
  EXPECT_EQ(text.count("HABILITARIF"), 0) << "the key keeps the case it was first written with";
}

TEST(IniFile, MissingFileReadsEmptyAndWriteCreatesIt) {
  TWorkDir work;
  QFile::remove(work.File("Setup.ini"));
  EXPECT_EQ(LerIni("VORSEL", "IPSERVER"), "");
  GravarIni("VORSEL", "IPSERVER", "10.0.0.5");
  EXPECT_EQ(LerIni("VORSEL", "IPSERVER"), "10.0.0.5");
}

TEST(IniFile, RefusesLineBreaksThatWouldAddKeys) {
  TWorkDir work;
  EXPECT_ANY_THROW(GravarIni("GERAL", "X", "S\r\nHABILITARIF=S"));
  EXPECT_EQ(LerIni("GERAL", "HABILITARIF"), "");
}

TEST(Installation, TheFileIsReadOnceAndKeptUntilReloaded) {
  TWorkDir work;
  // Written behind the program's back, as a running copy would see an edit.
  TIniFile(work.File("Instalacao.ini")).WriteString("Banco", "porta", "3307");
  Instalacao::Recarregar();
  EXPECT_EQ(Instalacao::PortaBanco(), 3307);
  EXPECT_EQ(Instalacao::Valor("BANCO", "PORTA"), "3307") << "sections and keys compare without case";
  EXPECT_EQ(Instalacao::NomeBanco(), TestEnv::NomeBanco());
  EXPECT_EQ(Instalacao::Valor("IFOOD", "URLBASE", "padrao"), "padrao");

  TIniFile(work.File("Instalacao.ini")).WriteString("BANCO", "PORTA", "3308");
  EXPECT_EQ(Instalacao::PortaBanco(), 3307) << "read once per start";
  Instalacao::Recarregar();
  EXPECT_EQ(Instalacao::PortaBanco(), 3308);
}
