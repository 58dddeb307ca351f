/*
 * Each named setting is a fixed section and key of Setup.ini. The getters and setters pass them to
 * the generic Valor, Ligado, Gravar and GravarPadrao, and those hand every call straight to the
 * IniFile helpers without caching anything.
 */
#include "core/infra/SetupIni.h"

#include "core/infra/IniFile.h"

namespace SetupIni {

bool AceiteAutomatico() { return Ligado("GERAL", "ACEITARPEDIDOAUTO"); }
// Off is written as "N", not by clearing the key.
void DefinirAceiteAutomatico(bool ligado) { Gravar("GERAL", "ACEITARPEDIDOAUTO", ligado ? "S" : "N"); }
bool AlarmePedido() { return Ligado("GERAL", "HABILITARALARMEPEDIDO"); }
void DefinirAlarmePedido(bool ligado) { Gravar("GERAL", "HABILITARALARMEPEDIDO", ligado ? "S" : "N"); }

bool ArmazenarJsonNoBanco() {
  const QString armazenar = Valor("GERAL", "ARMAZENARJSONLOGBANCO");
  // A missing or empty key counts as on, so replies are kept by default. Any other value, "N"
  // included, turns it off.
  return armazenar.isEmpty() || armazenar == "S";
}

QString PlataformaTesteJson() { return Valor("GERAL", "PLATAFORMATESTEJSON"); }
void DefinirPlataformaTesteJson(const QString& item) { Gravar("GERAL", "PLATAFORMATESTEJSON", item); }
QString Fuso() { return Valor("CONFIG", "FUSO"); }
QString IPServer() { return Valor("VORSEL", "IPSERVER"); }
// A new TIniFile is built on each call, so the answer reflects the file as it is now.
QString ProblemaLeitura() { return TIniFile(CaminhoSetupIni()).ProblemaLeitura(); }
QString ProblemaGravacao() { return TIniFile(CaminhoSetupIni()).ProblemaGravacao(); }
// GravarPadrao writes only when the key reads empty, so a FUSO the operator set is never
// overwritten.
bool GravarPadroes(QString* erro) { return GravarPadrao("CONFIG", "FUSO", "-03:00", erro); }

QString Valor(const QString& secao, const QString& chave) { return LerIni(secao, chave); }
bool Ligado(const QString& secao, const QString& chave) { return IniHabilitado(secao, chave); }
void Gravar(const QString& secao, const QString& chave, const QString& valor) { GravarIni(secao, chave, valor); }
bool GravarPadrao(const QString& secao, const QString& chave, const QString& valor, QString* erro) {
  return GravarIniPadrao(secao, chave, valor, erro);
}

}  // namespace SetupIni
