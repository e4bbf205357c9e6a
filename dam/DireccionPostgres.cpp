// SPDX-License-Identifier: GPL-3.0-or-later
// postgresql://user:password@host:port/dbname?key=value&..., as libpq reads it, with
// passwords written raw as well as encoded.

#include "dam/LectoresDeDireccion.h"

#include <QRegularExpression>

namespace {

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

void anotarClave(Direccion &d, const QString &cruda, const QString &clave)
{
    d.clave = clave;
    d.secretos.ocultar(cruda, clave);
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
            ponerEspera(d, valor);
            continue;
        }
        if (clave == QLatin1String("password") || clave == QLatin1String("sslpassword")) {
            if (clave == QLatin1String("password"))
                anotarClave(d, cruda, valor);
            else
                d.secretos.ocultar(cruda, valor);
            visibles << clave + u'=' + Secretos::kOculta;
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

} // namespace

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
        visible += usuario.left(dosPuntos) + (dosPuntos >= 0 ? u':' + Secretos::kOculta : QString()) + u'@';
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
