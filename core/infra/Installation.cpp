/*
 * Serves installation values from Instalacao.ini through a per-path cache. Instalacao::Valor asks
 * the TValoresInstalacao in use about Caminho()'s file. On a path's first request, Ler reads every
 * section and key once through TIniFile and stores the values under upper-cased "SECTION/KEY";
 * later requests are answered from that table under FLock. The named accessors only fix a section,
 * a key and a default, and ValorInt turns the text into a number.
 */
#include "core/infra/Installation.h"

#include "core/infra/EmUso.h"
#include "core/infra/IniFile.h"

#include <QDir>
#include <QHash>
#include <QMutex>

namespace {

// Each Sections, Keys and ReadString call reloads the file. A file that cannot be read gives an
// empty table, so every lookup falls back to its default. Upper-casing keeps lookups
// case-insensitive, as TIniFile's are.
QHash<QString, QString> Ler(const QString& path) {
  QHash<QString, QString> valores;
  const TIniFile ini(path);
  for (const QString& section : ini.Sections())
    for (const QString& key : ini.Keys(section))
      valores.insert(section.toUpper() + "/" + key.toUpper(), ini.ReadString(section, key));
  return valores;
}

}  // namespace

QString TValoresInstalacao::Valor(const QString& path, const QString& section, const QString& key) {
  QMutexLocker l(&FLock);
  auto it = FArquivos.find(path);
  // A path is read once and then kept, so this object never sees later changes to the file.
  if (it == FArquivos.end()) it = FArquivos.insert(path, Ler(path));
  return it->value(section.toUpper() + "/" + key.toUpper());
}

namespace Instalacao {

QString Caminho() { return QDir::current().filePath("Instalacao.ini"); }

QString Valor(const QString& section, const QString& key, const QString& fallback) {
  const QString v = TEmUso<TValoresInstalacao>::Atual()->Valor(Caminho(), section, key);
  return v.isEmpty() ? fallback : v;
}

QString ProblemaLeitura() { return TIniFile(Caminho()).ProblemaLeitura(); }

int ValorInt(const QString& section, const QString& key, int fallback) {
  bool ok = false;
  // An empty or non-numeric value such as "33o6", or a number outside the int range, fails toInt
  // and gives fallback.
  const int v = Valor(section, key).toInt(&ok);
  return ok ? v : fallback;
}

QString ValorAmbiente(const QString& section, const QString& key, bool producao, const QString& fallbackProducao,
                      const QString& fallbackTeste) {
  // For key "URL", the test value comes from "URLTESTE".
  return producao ? Valor(section, key, fallbackProducao) : Valor(section, key + "TESTE", fallbackTeste);
}

QString UsuarioBanco() { return Valor("BANCO", "USUARIO", "quorna"); }
QString SenhaBanco() { return Valor("BANCO", "SENHA"); }
int PortaBanco() { return ValorInt("BANCO", "PORTA", 3306); }
QString NomeBanco() { return Valor("BANCO", "NOME", "food"); }
int PortaApiVorsel() { return ValorInt("VORSEL", "PORTAAPI", 9005); }
QString ServidorHora() { return Valor("HORA", "SERVIDOR", "pool.ntp.org"); }
int PortaHora() { return ValorInt("HORA", "PORTA", 123); }
QString ChaveCriptografar() { return Valor("CHAVES", "CRIPTOGRAFAR"); }
QString ChaveAES() { return Valor("CHAVES", "AES"); }

}  // namespace Instalacao
