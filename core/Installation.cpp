/*
 * Looks up installation settings in Instalacao.ini in the current directory, building a new
 * TIniFile for each lookup, and gives most settings a default. Valor treats an empty value as
 * absent; ValorInt also falls back when the text does not parse as an integer.
 */
#include "core/Installation.h"

#include "core/IniFile.h"

#include <QDir>

namespace Instalacao {

QString Caminho() { return QDir::current().filePath("Instalacao.ini"); }

QString Valor(const QString& section, const QString& key, const QString& fallback) {
  const QString v = TIniFile(Caminho()).ReadString(section, key);
  return v.isEmpty() ? fallback : v;
}

int ValorInt(const QString& section, const QString& key, int fallback) {
  bool ok = false;
  const int v = Valor(section, key).toInt(&ok);
  return ok ? v : fallback;
}

QString UsuarioBanco() { return Valor("BANCO", "USUARIO", "quorna"); }
// Settings with no default come back empty when absent.
QString SenhaBanco() { return Valor("BANCO", "SENHA"); }
int PortaBanco() { return ValorInt("BANCO", "PORTA", 3306); }
QString NomeBanco() { return Valor("BANCO", "NOME", "food"); }
int PortaApiVorsel() { return ValorInt("VORSEL", "PORTAAPI", 9005); }
QString ServidorHora() { return Valor("HORA", "SERVIDOR", "pool.ntp.org"); }
int PortaHora() { return ValorInt("HORA", "PORTA", 123); }
QString ChaveCriptografar() { return Valor("CHAVES", "CRIPTOGRAFAR"); }
QString ChaveAES() { return Valor("CHAVES", "AES"); }

}  // namespace Instalacao
