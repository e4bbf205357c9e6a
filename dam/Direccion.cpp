// SPDX-License-Identifier: GPL-3.0-or-later
#include "dam/Direccion.h"

#include "dam/Parametros.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

const QString kOculta = QStringLiteral("***");
const QString kPrefijoSqlite = QStringLiteral("sqlite:");
const QString kPrefijoOdbc = QStringLiteral("odbc:");

QString problemaDeEspera()
{
    return QStringLiteral("la espera debe ser un número entero de segundos entre 1 y %1").arg(kEsperaMaxima);
}

// %XX becomes its byte; a "%" not followed by two hex digits stays as it is, so a
// password written raw keeps its "%".
QString decodificar(const QString &texto)
{
    if (!texto.contains(u'%'))
        return texto;
    const QByteArray utf8 = texto.toUtf8();
    QByteArray salida;
    salida.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && isxdigit(uchar(utf8[i + 1])) && isxdigit(uchar(utf8[i + 2]))) {
            salida += char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            salida += utf8[i];
        }
    }
    return QString::fromUtf8(salida);
}

// The password's every spelling is kept out of texts: as read, as written, and
// encoded.
void ocultar(Direccion &d, const QString &cruda, const QString &clave)
{
    for (const QString &forma : {clave, cruda, QString::fromLatin1(QUrl::toPercentEncoding(clave))})
        if (!forma.isEmpty() && !d.clavesOcultas.contains(forma))
            d.clavesOcultas << forma;
}

void anotarClave(Direccion &d, const QString &cruda, const QString &clave)
{
    d.clave = clave;
    ocultar(d, cruda, clave);
}

void ilegible(Direccion &d, const QString &problema)
{
    d.visible.clear();
    d.problema = problema;
}

const QString kAlrededorDeLaArroba
    = QStringLiteral("no se distinguen el usuario, la clave y el servidor alrededor de la «@» (un nombre de "
                     "usuario con «/», «?», «#», «:», «@», «;» o «=» se escribe codificado: %2F, %3F, %23, %3A, "
                     "%40, %3B, %3D)");

// host, host:port, [v6]:port, or several of them separated by commas; empty for a
// Unix socket named in the query.
bool esServidor(const QString &texto)
{
    static const QRegularExpression servidor(QStringLiteral("^[A-Za-z0-9._%:\\[\\],-]*$"));
    return servidor.match(texto).hasMatch();
}

// The user part runs to the last "@" that a server name follows; a raw "@", "/", "#"
// or "?" in the password is then taken as part of it. The user name itself holds none
// of "/?#@;=" nor a blank, which keeps an "@" in the query out of it. -1 when no "@"
// ends a user part.
qsizetype finDelUsuario(const QString &resto)
{
    static const QRegularExpression finDeServidor(QStringLiteral("[/?]"));
    static const QRegularExpression nombreDeUsuario(QStringLiteral("^[^:/?#@;=\\s]*(:|$)"));
    for (qsizetype i = resto.lastIndexOf(u'@'); i >= 0; i = i > 0 ? resto.lastIndexOf(u'@', i - 1) : -1) {
        qsizetype fin = resto.indexOf(finDeServidor, i + 1);
        if (fin < 0)
            fin = resto.size();
        if (esServidor(resto.mid(i + 1, fin - i - 1)) && nombreDeUsuario.match(resto.left(i)).hasMatch())
            return i;
    }
    return -1;
}

// False, with the address marked unreadable, when the server part is not
// host[:port]: a password that lost its "@" reads as a port.
bool leerServidor(Direccion &d, const QString &servidor)
{
    static const QRegularExpression conPuerto(QStringLiteral("^(\\[[^\\]]*\\]|[^:\\[\\]]*)(?::([0-9]*))?$"));
    const auto partes = conPuerto.match(servidor);
    if (!esServidor(servidor) || !partes.hasMatch()) {
        ilegible(d, QStringLiteral("el servidor no tiene la forma equipo:puerto"));
        return false;
    }
    d.host = decodificar(partes.captured(1));
    if (d.host.startsWith(u'[') && d.host.endsWith(u']'))
        d.host = d.host.mid(1, d.host.size() - 2);
    if (!partes.captured(2).isEmpty()) {
        d.puerto = partes.captured(2).toInt();
        if (d.puerto <= 0 || d.puerto > 65535)
            d.problema = QStringLiteral("el puerto «%1» no es un número de puerto").arg(partes.captured(2));
    }
    return true;
}

// libpq's own settings, which it refuses to connect without knowing; a misspelt one
// ("pasword=...") would otherwise be shown with its value.
bool esAjusteDePostgres(const QString &clave)
{
    static const QStringList ajustes
        = QStringLiteral(
              "host hostaddr port dbname user password passfile require_auth channel_binding connect_timeout "
              "client_encoding options application_name fallback_application_name keepalives keepalives_idle "
              "keepalives_interval keepalives_count tcp_user_timeout replication gssencmode gsslib gssdelegation "
              "krbsrvname sslmode sslnegotiation requiressl sslcompression sslcert sslkey sslpassword sslcertmode "
              "sslrootcert sslcrl sslcrldir sslsni requirepeer ssl_min_protocol_version ssl_max_protocol_version "
              "service target_session_attrs load_balance_hosts")
              .split(u' ');
    return ajustes.contains(clave);
}

// The settings after "?"; false, with the address marked unreadable, when one is not
// a known key=value.
bool leerConsultaPostgres(Direccion &d, const QString &consulta, QStringList &visibles)
{
    for (const QString &item : consulta.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype igual = item.indexOf(u'=');
        const QString clave = decodificar(item.left(igual));
        if (igual <= 0 || (clave != QLatin1String("espera") && !esAjusteDePostgres(clave))) {
            ilegible(d, QStringLiteral("después de «?» solo van ajustes de PostgreSQL de la forma clave=valor"));
            return false;
        }
        const QString cruda = item.mid(igual + 1);
        const QString valor = decodificar(cruda);
        if (clave == QLatin1String("espera")) {
            d.espera = leerEspera(valor);
            if (d.espera == 0)
                d.problema = problemaDeEspera();
            continue;
        }
        if (clave == QLatin1String("password") || clave == QLatin1String("sslpassword")) {
            if (clave == QLatin1String("password"))
                anotarClave(d, cruda, valor);
            else
                ocultar(d, cruda, valor);
            visibles << clave + u'=' + kOculta;
        } else {
            visibles << item;
        }
        if (clave == QLatin1String("host"))
            d.host = valor;
        else if (clave == QLatin1String("port"))
            d.puerto = valor.toInt();
        else if (clave == QLatin1String("user"))
            d.usuario = valor;
        else if (clave == QLatin1String("dbname"))
            d.base = valor;
        else if (clave != QLatin1String("password"))
            d.opciones.append({clave, valor});
    }
    return true;
}

void leerPostgres(Direccion &d, const QString &url)
{
    const qsizetype inicio = url.indexOf(QStringLiteral("://")) + 3;
    const QString resto = url.mid(inicio);
    static const QRegularExpression finDeServidor(QStringLiteral("[/?]"));

    const qsizetype arroba = finDelUsuario(resto);
    if (arroba < 0 && resto.left(resto.indexOf(finDeServidor)).contains(u'@'))
        return ilegible(d, kAlrededorDeLaArroba);

    QString visible = url.left(inicio);
    if (arroba >= 0) {
        const QString usuario = resto.left(arroba);
        const qsizetype dosPuntos = usuario.indexOf(u':');
        d.usuario = decodificar(usuario.left(dosPuntos));
        if (dosPuntos >= 0) {
            const QString cruda = usuario.mid(dosPuntos + 1);
            anotarClave(d, cruda, decodificar(cruda));
        }
        visible += usuario.left(dosPuntos) + (dosPuntos >= 0 ? u':' + kOculta : QString()) + u'@';
    }

    const QString tras = resto.mid(arroba + 1);
    qsizetype finServidor = tras.indexOf(finDeServidor);
    if (finServidor < 0)
        finServidor = tras.size();
    const QString servidor = tras.left(finServidor);
    if (!leerServidor(d, servidor))
        return;
    visible += servidor;

    QString camino = tras.mid(finServidor);
    const qsizetype pregunta = camino.indexOf(u'?');
    const QString consulta = pregunta >= 0 ? camino.mid(pregunta + 1) : QString();
    camino = camino.left(pregunta);
    // An "@" past the server: the user part held a "/" or "?" and ended early.
    if (camino.contains(u'@'))
        return ilegible(d, kAlrededorDeLaArroba);
    d.base = decodificar(camino.mid(1));
    visible += camino;

    QStringList visibles;
    if (!leerConsultaPostgres(d, consulta, visibles))
        return;
    if (!visibles.isEmpty())
        visible += u'?' + visibles.join(u'&');
    d.visible = visible;
}

const QString kNoEsClaveValor = QStringLiteral("una parte de la cadena no es de la forma clave=valor");

// Key=value pairs separated by ";"; a value in braces may hold ";" and "=", and writes
// "}" as "}}". Only a data source's bare name, first, stands without "=".
void leerOdbc(Direccion &d, const QString &url)
{
    const QString texto = url.mid(kPrefijoOdbc.size());
    QStringList visibles;
    QStringList paraElDriver;
    bool primera = true;
    qsizetype i = 0;
    while (i < texto.size()) {
        qsizetype igual = texto.indexOf(u'=', i);
        qsizetype puntoYComa = texto.indexOf(u';', i);
        if (igual < 0 || (puntoYComa >= 0 && puntoYComa < igual)) {
            const qsizetype fin = puntoYComa < 0 ? texto.size() : puntoYComa;
            const QString pieza = texto.mid(i, fin - i);
            i = fin + 1;
            if (pieza.trimmed().isEmpty())
                continue;
            static const QRegularExpression nombreDeOrigen(QStringLiteral("^[\\w .-]+$"),
                                                           QRegularExpression::UseUnicodePropertiesOption);
            if (!primera || !nombreDeOrigen.match(pieza).hasMatch())
                return ilegible(d, kNoEsClaveValor);
            primera = false;
            visibles << pieza;
            paraElDriver << pieza;
            continue;
        }
        primera = false;
        const QString clave = texto.mid(i, igual - i).trimmed();
        static const QRegularExpression caracterProhibido(QStringLiteral("[\\[\\]{}(),?*!@]"));
        if (clave.isEmpty() || clave.contains(caracterProhibido))
            return ilegible(d, kNoEsClaveValor);
        qsizetype j = igual + 1;
        while (j < texto.size() && texto[j] == u' ')
            ++j;
        QString valor;
        qsizetype fin;
        if (j < texto.size() && texto[j] == u'{') {
            qsizetype k = j + 1;
            for (;; ++k) {
                if (k >= texto.size())
                    return ilegible(d, QStringLiteral("un valor abre una llave «{» que no se cierra"));
                if (texto[k] == u'}') {
                    if (k + 1 < texto.size() && texto[k + 1] == u'}') {
                        valor += u'}';
                        ++k;
                        continue;
                    }
                    break;
                }
                valor += texto[k];
            }
            fin = texto.indexOf(u';', k + 1);
            if (fin < 0)
                fin = texto.size();
            if (!texto.mid(k + 1, fin - k - 1).trimmed().isEmpty())
                return ilegible(d, QStringLiteral("tras la llave «}» que cierra un valor sigue más texto"));
        } else {
            fin = puntoYComa < 0 ? texto.size() : puntoYComa;
            valor = texto.mid(j, fin - j).trimmed();
            // Two settings with the ";" between them lost.
            if (valor.contains(u'='))
                return ilegible(d, QStringLiteral("un valor que lleva «=» debe ir entre llaves {…}"));
        }
        const QString escrito = texto.mid(igual + 1, fin - igual - 1).trimmed();
        i = fin + 1;

        if (clave.compare(QLatin1String("espera"), Qt::CaseInsensitive) == 0) {
            d.espera = leerEspera(valor);
            if (d.espera == 0)
                d.problema = problemaDeEspera();
            continue;
        }
        paraElDriver << clave + u'=' + escrito;
        if (clave.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
            || clave.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0) {
            anotarClave(d, escrito, valor);
            if (escrito.startsWith(u'{'))
                anotarClave(d, escrito.mid(1, escrito.size() - 2), valor);
            visibles << clave + u'=' + kOculta;
        } else {
            visibles << clave + u'=' + escrito;
        }
    }
    d.visible = kPrefijoOdbc + visibles.join(u';');
    d.cadena = paraElDriver.join(u';');
    if (d.cadena.trimmed().isEmpty())
        d.problema = QStringLiteral("no indica ningún origen de datos");
}

void leerSqlite(Direccion &d, const QString &url)
{
    QString ruta = url.mid(kPrefijoSqlite.size());
    static const QRegularExpression espera(QStringLiteral("\\?espera=([^?]*)$"));
    if (const auto m = espera.match(ruta); m.hasMatch()) {
        d.espera = leerEspera(m.captured(1));
        if (d.espera == 0)
            d.problema = problemaDeEspera();
        ruta.truncate(m.capturedStart());
    }
    if (ruta == QStringLiteral("~") || ruta.startsWith(QStringLiteral("~/")))
        ruta = QDir::homePath() + ruta.mid(1);
    d.ruta = ruta;
    d.visible = url;
    if (ruta.isEmpty())
        d.problema = QStringLiteral("no indica ningún archivo");
}

// "ODBC:", "PostgreSQL://" or "SQLite:" are read like their lower-case forms.
QString conEsquemaEnMinusculas(const QString &url)
{
    const qsizetype dosPuntos = url.indexOf(u':');
    return dosPuntos < 0 ? url : url.left(dosPuntos).toLower() + url.mid(dosPuntos);
}

} // namespace

Direccion leerDireccion(const QString &escrita, const QString &origen)
{
    Direccion d;
    d.origen = origen;
    const QString url = conEsquemaEnMinusculas(escrita.trimmed());
    if (url.startsWith(kPrefijoSqlite)) {
        d.forma = Direccion::Forma::Sqlite;
        leerSqlite(d, url);
    } else if (url.startsWith(QStringLiteral("postgresql://")) || url.startsWith(QStringLiteral("postgres://"))) {
        d.forma = Direccion::Forma::Postgres;
        leerPostgres(d, url);
    } else if (url.startsWith(kPrefijoOdbc)) {
        d.forma = Direccion::Forma::Odbc;
        leerOdbc(d, url);
    } else {
        ilegible(d, QStringLiteral("su forma no se reconoce"));
    }
    return d;
}

QString direccionNoValida(const Direccion &d)
{
    if (!d.visible.isEmpty())
        return QStringLiteral("La dirección de la base de datos \"%1\" no es válida: %2.").arg(d.visible, d.problema);
    const QString deDonde = d.origen.isEmpty() ? QString() : QStringLiteral(" que da ") + d.origen;
    return QStringLiteral("La dirección de la base de datos%1 no es válida: %2. No se muestra, porque puede llevar la "
                          "clave; las formas admitidas son sqlite:RUTA, postgresql://USUARIO:CLAVE@SERVIDOR/BASE (o "
                          "postgres://…) y odbc:CADENA.")
        .arg(deDonde, d.problema);
}

QString urlSinClave(const QString &url) { return leerDireccion(url).visible; }

QString sinClaves(QString texto, const QStringList &clavesOcultas)
{
    QStringList claves = clavesOcultas;
    // The longest first, so that a spelling that holds another is replaced whole.
    std::sort(claves.begin(), claves.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &clave : claves) {
        if (clave.size() >= 4)
            texto.replace(clave, kOculta);
        else if (!clave.isEmpty() && texto.contains(clave))
            return {};
    }
    return texto;
}
