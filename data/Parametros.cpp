#include "Parametros.h"

#include "Contrato.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QSqlError>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kPrefijoSqlite = QStringLiteral("sqlite:");
const QString kPrefijoOdbc = QStringLiteral("odbc:");

bool esUrlPostgres(const QString &url)
{
    return url.startsWith(QStringLiteral("postgresql://")) || url.startsWith(QStringLiteral("postgres://"));
}

QString expandirInicio(const QString &ruta)
{
    if (ruta == QStringLiteral("~") || ruta.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + ruta.mid(1);
    return ruta;
}

QSqlDatabase nuevaConexion(const QString &driver, const QString &nombreConexion)
{
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw ErrorComponente(QStringLiteral("No está instalado el controlador de base de datos %1.").arg(driver));
    return QSqlDatabase::addDatabase(driver, nombreConexion);
}

QSqlDatabase prepararSqlite(const QString &url, const QString &nombreConexion)
{
    const QString ruta = expandirInicio(url.mid(kPrefijoSqlite.size()));
    if (ruta.isEmpty())
        throw ErrorComponente(QStringLiteral("La dirección de la base de datos \"%1\" no indica ningún archivo.").arg(url));
    const QFileInfo archivo(ruta);
    if (!archivo.isFile())
        throw ErrorComponente(QStringLiteral("No existe la base de datos %1.").arg(archivo.absoluteFilePath()));

    QSqlDatabase db = nuevaConexion(QStringLiteral("QSQLITE"), nombreConexion);
    // mode=rw makes SQLite itself refuse to create the file if it vanished meanwhile;
    // the busy timeout makes a statement wait while another program writes the file.
    QUrl uri = QUrl::fromLocalFile(archivo.absoluteFilePath());
    uri.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=30000"));
    return db;
}

QSqlDatabase prepararPostgres(const QString &url, const QString &nombreConexion)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid())
        throw ErrorComponente(QStringLiteral("La dirección de la base de datos \"%1\" no es válida.").arg(urlSinClave(url)));

    QSqlDatabase db = nuevaConexion(QStringLiteral("QPSQL"), nombreConexion);
    db.setHostName(u.host());
    if (u.port() > 0)
        db.setPort(u.port());
    db.setUserName(u.userName(QUrl::FullyDecoded));
    db.setPassword(u.password(QUrl::FullyDecoded));
    db.setDatabaseName(u.path(QUrl::FullyDecoded).mid(1));

    QStringList opciones;
    bool conEspera = false;
    const auto items = QUrlQuery(u).queryItems(QUrl::FullyDecoded);
    for (const auto &[clave, valor] : items) {
        if (clave == QStringLiteral("host"))
            db.setHostName(valor);
        else if (clave == QStringLiteral("port"))
            db.setPort(valor.toInt());
        else
            opciones << clave + QLatin1Char('=') + valor;
        conEspera = conEspera || clave == QStringLiteral("connect_timeout");
    }
    if (!conEspera)
        opciones << QStringLiteral("connect_timeout=10");
    db.setConnectOptions(opciones.join(QLatin1Char(';')));
    return db;
}

// QODBC hands a string that names a driver or a server to the driver manager as it
// is, and puts "DSN=" before any other; so a data source's name goes first, without
// its key ("DSN=tarifas;UID=u" would reach it as "DSN=DSN=tarifas;UID=u").
QString cadenaParaQodbc(const QString &cadena)
{
    for (const char *clave : {"DRIVER=", "SERVER=", ".dsn"})
        if (cadena.contains(QLatin1String(clave), Qt::CaseInsensitive))
            return cadena;
    static const QRegularExpression dsn(QStringLiteral("(?:^|;)\\s*DSN\\s*=\\s*([^;]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = dsn.match(cadena);
    if (!m.hasMatch())
        return cadena;
    QString resto = cadena;
    resto.remove(m.capturedStart(), m.capturedLength());
    if (!resto.isEmpty() && !resto.startsWith(u';'))
        resto.prepend(u';');
    return m.captured(1).trimmed() + resto;
}

QSqlDatabase prepararOdbc(const QString &url, const QString &nombreConexion)
{
    const QString cadena = url.mid(kPrefijoOdbc.size());
    if (cadena.trimmed().isEmpty())
        throw ErrorComponente(QStringLiteral("La dirección de la base de datos \"odbc:\" no indica ningún origen de datos."));
    QSqlDatabase db = nuevaConexion(QStringLiteral("QODBC"), nombreConexion);
    db.setDatabaseName(cadenaParaQodbc(cadena));
    return db;
}

// The password the URL carries, so that no message can show it.
QString claveDe(const QString &url)
{
    if (esUrlPostgres(url)) {
        const QUrl u(url);
        if (!u.password().isEmpty())
            return u.password(QUrl::FullyDecoded);
        return QUrlQuery(u).queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    }
    if (url.startsWith(kPrefijoOdbc)) {
        static const QRegularExpression clave(QStringLiteral("(?:^|;)\\s*(?:PWD|PASSWORD)\\s*=\\s*(?:\\{([^}]*)\\}|([^;]*))"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto m = clave.match(url.mid(kPrefijoOdbc.size()));
        if (m.hasMatch())
            return m.captured(1).isEmpty() ? m.captured(2).trimmed() : m.captured(1);
    }
    return {};
}

// Why the driver could not open the database, in the user's words. The drivers give
// no error code for a failed connection, so this reads libpq's, psqlODBC's, unixODBC's
// and SQL Server's texts; what it does not recognise gets the general sentence and
// the driver's text after it.
QString causaDeApertura(const QString &textoDriver)
{
    if (contiene(textoDriver, {"password authentication failed", "authentication failed", "Login failed",
                               "no password supplied"}))
        return QStringLiteral("el servidor rechazó el usuario o la clave");
    if (contiene(textoDriver, {"could not translate host name", "Name or service not known",
                               "Temporary failure in name resolution", "Unknown host", "Unknown server"}))
        return QStringLiteral("no se encuentra el servidor: el nombre del equipo no existe");
    if (contiene(textoDriver, {"Connection refused", "Is the server running", "timeout expired",
                               "No route to host", "Network is unreachable", "server was not found or was not accessible"}))
        return QStringLiteral("el servidor no responde: no está en marcha o no acepta conexiones en esa dirección");
    static const QRegularExpression baseQueFalta(QStringLiteral("database \"[^\"]*\" does not exist"));
    if (baseQueFalta.match(textoDriver).hasMatch() || contiene(textoDriver, {"Cannot open database"}))
        return QStringLiteral("la base de datos no existe en el servidor");
    if (contiene(textoDriver, {"Data source name not found"}))
        return QStringLiteral("no existe el origen de datos ODBC");
    if (contiene(textoDriver, {"Can't open lib", "file not found"}))
        return QStringLiteral("no se puede cargar el controlador ODBC");
    return QStringLiteral("el controlador de la base de datos no pudo abrirla");
}

// Key "url" of section [database], read as it is written. QSettings would cut the
// value at a ";" and split it at a ",", which connection strings are full of.
QString leerUrlDeConf(const QString &ruta)
{
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly | QIODevice::Text))
        throw ErrorComponente(QStringLiteral("No se puede leer el archivo de parámetros %1: %2.").arg(ruta, archivo.errorString()));
    bool enSeccion = false;
    while (!archivo.atEnd()) {
        const QString linea = QString::fromUtf8(archivo.readLine()).trimmed();
        if (linea.isEmpty() || linea.startsWith(u'#') || linea.startsWith(u';'))
            continue;
        if (linea.startsWith(u'[')) {
            enSeccion = linea.compare(QLatin1String("[database]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype igual = linea.indexOf(u'=');
        if (!enSeccion || igual < 0 || linea.left(igual).trimmed().compare(QLatin1String("url"), Qt::CaseInsensitive) != 0)
            continue;
        QString valor = linea.mid(igual + 1).trimmed();
        if (valor.size() >= 2 && valor.startsWith(u'"') && valor.endsWith(u'"'))
            valor = valor.mid(1, valor.size() - 2);
        return valor;
    }
    return {};
}

} // namespace

bool contiene(const QString &texto, std::initializer_list<const char *> pistas)
{
    for (const char *pista : pistas)
        if (texto.contains(QLatin1String(pista), Qt::CaseInsensitive))
            return true;
    return false;
}

QString ocultarClave(QString texto, const QString &clave)
{
    // A password of a few letters would blank out ordinary words of the message.
    if (clave.size() >= 4)
        texto.replace(clave, QStringLiteral("***"));
    return texto;
}

QString rutaBaseDeDatosPorDefecto()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
         + QStringLiteral("/telquin/ncm.sqlite");
}

QString resolverUrlBaseDeDatos()
{
    const QString variable = qEnvironmentVariable("DAM_DATABASE_URL");
    if (!variable.isEmpty())
        return variable;

    // The user's file, then the machine's ($XDG_CONFIG_DIRS, usually /etc/xdg).
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &dir : dirs) {
        const QString conf = dir + QStringLiteral("/telquin/dam.conf");
        if (!QFileInfo::exists(conf))
            continue;
        const QString url = leerUrlDeConf(conf);
        if (!url.isEmpty())
            return url;
    }
    return kPrefijoSqlite + rutaBaseDeDatosPorDefecto();
}

QString urlSinClave(const QString &url)
{
    if (esUrlPostgres(url)) {
        QUrl u(url);
        if (!u.password().isEmpty())
            u.setPassword(QStringLiteral("***"));
        QUrlQuery consulta(u);
        if (consulta.hasQueryItem(QStringLiteral("password"))) {
            consulta.removeAllQueryItems(QStringLiteral("password"));
            consulta.addQueryItem(QStringLiteral("password"), QStringLiteral("***"));
            u.setQuery(consulta);
        }
        return u.toString();
    }
    if (url.startsWith(kPrefijoOdbc)) {
        static const QRegularExpression clave(QStringLiteral("(^odbc:|;)(\\s*)(PWD|PASSWORD)\\s*=\\s*(\\{[^}]*\\}|[^;]*)"),
                                              QRegularExpression::CaseInsensitiveOption);
        return QString(url).replace(clave, QStringLiteral("\\1\\2\\3=***"));
    }
    // Any other scheme://user:password@host form: the address is shown when it is
    // refused, and its password must not be.
    static const QRegularExpression autoridad(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^:/@]*):[^@/]*@"));
    return QString(url).replace(autoridad, QStringLiteral("\\1:***@"));
}

QSqlDatabase abrirBaseDeDatos(const QString &url, const QString &nombreConexion)
{
    QSqlDatabase db;
    if (url.startsWith(kPrefijoSqlite))
        db = prepararSqlite(url, nombreConexion);
    else if (esUrlPostgres(url))
        db = prepararPostgres(url, nombreConexion);
    else if (url.startsWith(kPrefijoOdbc))
        db = prepararOdbc(url, nombreConexion);
    else
        throw ErrorComponente(QStringLiteral("La dirección de la base de datos \"%1\" no es de una forma conocida "
                                             "(sqlite:, postgresql:// u odbc:).").arg(urlSinClave(url)));

    if (!db.open()) {
        const QString textoDriver = db.lastError().text().trimmed();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(nombreConexion);
        throw ErrorComponente(ocultarClave(QStringLiteral("No se puede abrir la base de datos %1: %2.\n%3")
                                               .arg(urlSinClave(url), causaDeApertura(textoDriver), textoDriver),
                                           claveDe(url)));
    }
    return db;
}
