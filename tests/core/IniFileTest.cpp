/*
 * Exercises the INI routines that hold the program's settings: LerIni, GravarIni and
 * GravarIniPadrao on Setup.ini, TIniFile used directly, and the Instalacao values cached from
 * Instalacao.ini. Each test runs in a TWorkDir whose files these routines use. TArquivosRecusados
 * makes chosen files refuse reading or writing, or makes the disk fail a write at a chosen step.
 * The tests pin down four things: lookups ignore case, untouched lines and the file's encoding
 * survive a write, a failed or unneeded write leaves the bytes as they were, and every problem
 * names the file.
 */
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/Errors.h"
#include "support/ArquivosRecusados.h"
#include "support/PermissoesReais.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <memory>
#include <unistd.h>
#include <gtest/gtest.h>

// The file has CRLF line ends, a comment, spaces around a value and an empty line. Reads ignore
// case and trim the value, and IniHabilitado is true for S. Writes go into the existing section
// and key, keep the comment first and add CONFIG as a new section.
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

// With no Setup.ini a read gives an empty text, and the first write creates the file.
TEST(IniFile, MissingFileReadsEmptyAndWriteCreatesIt) {
  TWorkDir work;
  QFile::remove(work.File("Setup.ini"));
  EXPECT_EQ(LerIni("VORSEL", "IPSERVER"), "");
  GravarIni("VORSEL", "IPSERVER", "10.0.0.5");
  EXPECT_EQ(LerIni("VORSEL", "IPSERVER"), "10.0.0.5");
}

// A value carrying a line break throws, and nothing after the break becomes a readable key.
TEST(IniFile, RefusesLineBreaksThatWouldAddKeys) {
  TWorkDir work;
  EXPECT_ANY_THROW(GravarIni("GERAL", "X", "S\r\nHABILITARIF=S"));
  EXPECT_EQ(LerIni("GERAL", "HABILITARIF"), "");
}

// Instalacao reads Instalacao.ini once and keeps its values until LerInstalacaoDeNovo. An absent
// key gives back the default passed in.
TEST(Installation, TheFileIsReadOnceAndKeptUntilReloaded) {
  TWorkDir work;
  // Written behind the program's back, as a running copy would see an edit.
  TIniFile(work.File("Instalacao.ini")).WriteString("Banco", "porta", "3307");
  work.LerInstalacaoDeNovo();
  EXPECT_EQ(Instalacao::PortaBanco(), 3307);
  EXPECT_EQ(Instalacao::Valor("BANCO", "PORTA"), "3307") << "sections and keys compare without case";
  EXPECT_EQ(Instalacao::NomeBanco(), TestEnv::NomeBanco());
  EXPECT_EQ(Instalacao::Valor("IFOOD", "URLBASE", "padrao"), "padrao");

  TIniFile(work.File("Instalacao.ini")).WriteString("BANCO", "PORTA", "3308");
  EXPECT_EQ(Instalacao::PortaBanco(), 3307) << "read once per start";
  work.LerInstalacaoDeNovo();
  EXPECT_EQ(Instalacao::PortaBanco(), 3308);
}

namespace {

// The whole file, or an empty array when it cannot be opened.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites the file with exactly these bytes. ASSERT inside a void helper ends only this helper,
// not the calling test.
void Gravar(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

// Each file must read right in its own encoding. After a new section and a new key are written, it
// must still hold the old value in the same bytes, with the byte order mark only where it was and
// only once.
TEST(IniFile, AFileKeepsTheEncodingItWasReadIn) {
  struct {
    const char* nome;
    QByteArray antes;          // "Padrão" in the file's encoding
    QByteArray padrao;         // how "Padrão" must still read in its bytes
    QByteArray bom;            // the file's first bytes that stay
  } casos[] = {
      {"Latin-1 (a Windows tool)", "[GERAL]\r\nNOME=Padr\xE3o\r\n", "Padr\xE3o", ""},
      {"UTF-8", "[GERAL]\r\nNOME=Padr\xC3\xA3o\r\n", "Padr\xC3\xA3o", ""},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF[GERAL]\r\nNOME=Padr\xC3\xA3o\r\n", "Padr\xC3\xA3o", "\xEF\xBB\xBF"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TWorkDir work;
    Gravar(work.File("Setup.ini"), c.antes);
    EXPECT_EQ(LerIni("GERAL", "NOME"), QString::fromUtf8("Padrão"));

    GravarIni("CONFIG", "FUSO", "-03:00");
    GravarIni("GERAL", "OUTRO", QString::fromUtf8("Não"));
    const QByteArray depois = Bytes(work.File("Setup.ini"));
    EXPECT_TRUE(depois.startsWith(c.bom + "[GERAL]")) << depois.toStdString();
    EXPECT_TRUE(depois.contains("NOME=" + c.padrao)) << depois.toStdString();
    EXPECT_EQ(depois.count("\xEF\xBB\xBF"), c.bom.isEmpty() ? 0 : 1);
    EXPECT_EQ(LerIni("GERAL", "NOME"), QString::fromUtf8("Padrão"));
    EXPECT_EQ(LerIni("GERAL", "OUTRO"), QString::fromUtf8("Não"));
    EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
  }
}

// A Latin-1 file cannot take a character outside Latin-1: the write throws and the bytes stay the
// same.
TEST(IniFile, AValueThatDoesNotFitALatin1FileLeavesTheFileAsItWas) {
  TWorkDir work;
  const QByteArray antes = "[GERAL]\r\nNOME=Padr\xE3o\r\n";
  Gravar(work.File("Setup.ini"), antes);
  EXPECT_ANY_THROW(GravarIni("GERAL", "MOEDA", QString::fromUtf8("€")));
  EXPECT_EQ(Bytes(work.File("Setup.ini")), antes);
}

// A file the program could not read is never replaced: writing it would put
// defaults where the installation's values were.
TEST(IniFile, AFileThatCannotBeReadIsNamedAndNeverReplaced) {
  // Two ways a read fails: a folder stands where the file should be, or TArquivosRecusados refuses
  // the read. In both, ProblemaLeitura and ProblemaGravacao name the file, a read is empty,
  // GravarIni throws, GravarIniPadrao returns false with the reason, and the file or folder stays
  // as it was.
  for (const bool pasta : {false, true}) {
    SCOPED_TRACE(pasta ? "a folder where the file should be" : "reading refused");
    TWorkDir work;
    const QString setup = work.File("Setup.ini");
    const QByteArray antes = "[VORSEL]\r\nIPSERVER=10.0.0.5\r\n";
    std::unique_ptr<TArquivosRecusados> recusa;
    if (pasta) {
      QFile::remove(setup);
      ASSERT_TRUE(QDir().mkdir(setup));
    } else {
      Gravar(setup, antes);
      recusa = std::make_unique<TArquivosRecusados>(QStringList{setup}, QStringList{});
    }
    const TIniFile ini(setup);
    EXPECT_TRUE(ini.ProblemaLeitura().contains("Setup.ini")) << ini.ProblemaLeitura().toStdString();
    EXPECT_TRUE(ini.ProblemaGravacao().contains("Setup.ini"));
    EXPECT_EQ(LerIni("VORSEL", "IPSERVER"), "");
    try {
      GravarIni("CONFIG", "FUSO", "-03:00");
      ADD_FAILURE() << "written over a file that could not be read";
    } catch (const TError& e) {
      EXPECT_TRUE(e.Message().contains("Setup.ini")) << e.Message().toStdString();
    }
    QString erro;
    EXPECT_FALSE(GravarIniPadrao("IFOOD", "ITREVALIN", "N", &erro));
    EXPECT_TRUE(erro.contains("Setup.ini"));
    // The refusal ends before the final check so that Bytes can read the file.
    recusa.reset();
    if (pasta)
      EXPECT_TRUE(QFileInfo(setup).isDir());
    else
      EXPECT_EQ(Bytes(setup), antes);
  }
}

TEST(IniFile, AFileThatCannotBeWrittenIsNamedAndLeftAsItWas) {
  struct TCaso {
    const char* nome;
    bool real;    // the permission bits themselves, met as a plain user meets them
    bool pasta;   // the folder, not the file, refuses
  };
  // Each refusal is met two ways, through TArquivosRecusados and through real permission bits, on
  // the file or on its folder.
  for (const TCaso c : {TCaso{"read-only file", false, false}, TCaso{"read-only folder", false, true},
                        TCaso{"read-only file (bits)", true, false}, TCaso{"read-only folder (bits)", true, true}}) {
    SCOPED_TRACE(c.nome);
    TWorkDir work;
    const QString setup = work.File("Setup.ini");
    const QByteArray antes = "[VORSEL]\r\nIPSERVER=10.0.0.5\r\n";
    Gravar(setup, antes);
    const QString alvo = c.pasta ? work.Path() : setup;
    std::unique_ptr<TArquivosRecusados> recusa;
    // The old bits are kept so that they can be put back after the check.
    const auto bits = QFile::permissions(alvo);
    if (c.real)
      ASSERT_TRUE(QFile::setPermissions(alvo, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    else
      recusa = std::make_unique<TArquivosRecusados>(QStringList{}, QStringList{alvo});

    // A refused write must be named without hiding the readable value. GravarIni must throw and
    // GravarIniPadrao must fail, except where the key already holds the value.
    const auto verificar = [&] {
      const QString problema = TIniFile(setup).ProblemaGravacao();
      EXPECT_TRUE(problema.contains("Setup.ini")) << problema.toStdString();
      EXPECT_EQ(TIniFile(setup).ProblemaLeitura(), "");
      EXPECT_EQ(LerIni("VORSEL", "IPSERVER"), "10.0.0.5");
      EXPECT_THROW(GravarIni("CONFIG", "FUSO", "-03:00"), TError);
      EXPECT_FALSE(GravarIniPadrao("CONFIG", "FUSO", "-03:00"));
      EXPECT_TRUE(GravarIniPadrao("VORSEL", "IPSERVER", "x")) << "a key that has its value needs no write";
    };
    if (c.real)
      EXPECT_TRUE(PermissoesReais::Executar(verificar)) << "root's override could not be given up";
    else
      verificar();
    // The bits come back before the bytes are compared, so Bytes can open the file.
    if (c.real) QFile::setPermissions(alvo, bits);
    EXPECT_EQ(Bytes(setup), antes);
  }
}

// ProblemaLeitura names the refused Instalacao.ini, while NomeBanco falls back to its built-in
// value.
TEST(Installation, AnUnreadableFileIsNamed) {
  TWorkDir work;
  EXPECT_EQ(Instalacao::ProblemaLeitura(), "");
  TArquivosRecusados recusa({work.File("Instalacao.ini")}, {});
  EXPECT_TRUE(Instalacao::ProblemaLeitura().contains("Instalacao.ini")) << Instalacao::ProblemaLeitura().toStdString();
  EXPECT_EQ(Instalacao::NomeBanco(), "food") << "the built-in value serves meanwhile";
}

namespace {

using TFalha = TArquivosRecusados::TFalha;

// The files of the folder other than the ones named: a copy that was dropped
// must not stay behind.
QStringList Sobras(const QString& pasta, const QStringList& esperados) {
  // Hidden files are listed too, so a dot-named copy still counts as a leftover.
  QStringList sobras = QDir(pasta).entryList(QDir::Files | QDir::Hidden);
  for (const QString& e : esperados) sobras.removeAll(e);
  return sobras;
}

}  // namespace

// A full disk fails a replacement at any of its steps: the old file stays
// whole, the reason names the file, and no half-written copy is left.
TEST(IniFile, AReplacementThatFailsAtAnyStepLeavesTheOldFile) {
  // Each step of the replacement fails in turn: the write itself, a short write, a write reported
  // whole that left the copy short, the flush and the commit.
  const struct {
    const char* nome;
    TFalha falha;
  } casos[] = {
      {"write refused", TFalha::Escrita},
      {"short write", TFalha::EscritaCurta},
      {"write reported whole, copy short", TFalha::EscritaPerdida},
      {"flush fails", TFalha::Descarga},
      {"commit fails", TFalha::Confirmacao},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TWorkDir work;
    const QString setup = work.File("Setup.ini");
    const QByteArray antes = "[VORSEL]\r\nIPSERVER=10.0.0.5\r\n[IFOOD]\r\nHABILITARIF=S\r\n";
    Gravar(setup, antes);
    TArquivosRecusados disco({}, {});
    disco.FalharGravacao(c.falha);

    // Each failure must throw with the file's name and with text saying the file was not altered.
    try {
      GravarIni("IFOOD", "HABILITARIF", "N");
      ADD_FAILURE() << "a failed write reported as written";
    } catch (const TError& e) {
      EXPECT_TRUE(e.Message().contains("Setup.ini")) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains("não foi alterado")) << e.Message().toStdString();
    }
    QString erro;
    EXPECT_FALSE(GravarIniPadrao("CONFIG", "FUSO", "-03:00", &erro));
    EXPECT_TRUE(erro.contains("Setup.ini")) << erro.toStdString();
    EXPECT_TRUE(GravarIniPadrao("VORSEL", "IPSERVER", "x")) << "a default already there needs no write";

    EXPECT_EQ(Bytes(setup), antes);
    EXPECT_EQ(LerIni("IFOOD", "HABILITARIF"), "S");
    // Only the two expected files may remain; anything else is a copy that was not removed.
    EXPECT_EQ(Sobras(work.Path(), {"Setup.ini", "Instalacao.ini"}), QStringList{});

    // With the failure cleared, the same write goes through, so the failed attempt left nothing
    // behind that blocks it.
    disco.FalharGravacao(TFalha::Nenhuma);
    GravarIni("IFOOD", "HABILITARIF", "N");
    EXPECT_EQ(LerIni("IFOOD", "HABILITARIF"), "N") << "the same write goes through once the disk takes it";
  }
}

// A value written as it already stands touches nothing: neither the bytes
// (a file with other line ends or spacing keeps them) nor the time of the
// last change; a disk that refuses every write never even sees it.
TEST(IniFile, AValueThatDoesNotChangeLeavesTheFileUntouched) {
  // The file uses LF line ends and spaces around a value, and its modification time is set three
  // days back.
  TWorkDir work;
  const QString setup = work.File("Setup.ini");
  const QByteArray antes = "[GERAL]\nACEITARPEDIDOAUTO = S\nVAZIO=\n[CONFIG]\nFUSO=-03:00\n";
  Gravar(setup, antes);
  const QDateTime antiga = QDateTime::currentDateTime().addDays(-3);
  {
    QFile f(setup);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(antiga, QFileDevice::FileModificationTime));
  }
  const QDateTime mtime = QFileInfo(setup).lastModified();
  TArquivosRecusados disco({}, {});
  disco.FalharGravacao(TFalha::Escrita);

  // Each write repeats a stored value, including an empty one and a section and key in other case,
  // so none of them reaches the refusing disk.
  EXPECT_NO_THROW(GravarIni("GERAL", "ACEITARPEDIDOAUTO", "S"));
  EXPECT_NO_THROW(GravarIni("geral", "vazio", ""));
  EXPECT_NO_THROW(GravarIni("CONFIG", "FUSO", "-03:00"));
  // GravarIniPadrao keeps an existing value: -02:00 does not replace -03:00.
  EXPECT_TRUE(GravarIniPadrao("CONFIG", "FUSO", "-02:00"));
  EXPECT_EQ(Bytes(setup), antes);
  EXPECT_EQ(QFileInfo(setup).lastModified(), mtime);

  EXPECT_THROW(GravarIni("GERAL", "ACEITARPEDIDOAUTO", "N"), TError) << "a change does reach the disk";
  EXPECT_EQ(Bytes(setup), antes);
}

// Backed by the database, so the failure's log row can be counted.
class IniFileLog : public TDatabaseTest {};

// GravarIni's failure is logged once in ifoodlogs, with an empty order code and platform QT.
// GravarIniPadrao's failure adds no row.
TEST_F(IniFileLog, TheOperatorsFailedChangeIsOneRowOfTheLog) {
  Work->Setup("VORSEL", "IPSERVER", "10.0.0.5");
  TArquivosRecusados recusa({}, {Work->File("Setup.ini")});
  EXPECT_THROW(GravarIni("CONFIG", "FUSO", "-03:00"), TError);
  EXPECT_FALSE(GravarIniPadrao("CONFIG", "FUSO", "-03:00")) << "a value the program fills in is not the operator's";
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='' and PLATAFORMA='QT' and INFO like 'Configurações | %'"), 1);
}
