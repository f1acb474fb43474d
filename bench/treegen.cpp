/*
 * Turns a song count and a seed into a plan held in memory, then puts that plan on disk as empty
 * files. Planning draws from one random stream, so the order of the draws is part of the result:
 * one draw more or less shifts what follows it. Along the way the planner keeps a running song
 * count, which ends the work at the wanted number and decides when rare search terms may be
 * chosen. Writing follows the plan's folder order, parents first, and leaves a marker file as its
 * last step. A later call compares that marker to decide whether the tree can be kept.
 */
#include "treegen.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::bench {

namespace {

// Bumped whenever the plan changes, so a cached tree of an older plan is
// never taken for the current one.
constexpr int PlanVersion = 2;

// mt19937_64 gives the same numbers everywhere; the standard distributions
// do not, so numbers are taken from the raw engine.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    // Gives 0 to n - 1, so 1 + below(7) is 1 to 7. n must be above zero: zero would divide by
    // zero, and a negative n turns into a huge unsigned one.
    int below(int n) { return int(m_engine() % std::uint64_t(n)); }
    // Uses up one draw whatever the answer, so even a test that fails moves the stream on.
    bool percent(int p) { return below(100) < p; }
    // The list must not be empty. The result refers into the list itself, which works for the
    // static lists below because they last as long as the program.
    const QString& pick(const QStringList& list) { return list[below(int(list.size()))]; }

private:
    std::mt19937_64 m_engine;
};

// Built on the first call and shared afterwards. pick() takes the draw modulo the list's size, so
// adding, removing or moving an entry here or in the other drawn lists gives a different tree for
// the same seed, and PlanVersion must go up.
const QStringList& firstNames() {
    static const QStringList names = {
        u"Åsa"_s,     u"Björn"_s,  u"Zoë"_s,     u"Mário"_s,    u"Renée"_s,   u"Jürgen"_s,
        u"Siobhán"_s, u"Łukasz"_s, u"Ingrid"_s,  u"Noémie"_s,   u"Håkon"_s,   u"Chloé"_s,
        u"Dmitri"_s,  u"Ayşe"_s,   u"Joaquín"_s, u"Frédéric"_s, u"Maëlle"_s,  u"Ólafur"_s,
        u"Kasia"_s,   u"Bartek"_s, u"Nina"_s,    u"Tomás"_s,    u"Annika"_s,  u"Ruairí"_s,
        u"Léa"_s,     u"Jonas"_s,  u"Mirela"_s,  u"Sören"_s,    u"Paulina"_s, u"Emil"_s,
        u"Dóra"_s,    u"Kenji"_s,  u"Marta"_s,   u"Théo"_s,     u"Greta"_s,   u"Ivo"_s,
        u"Bożena"_s,  u"Rafael"_s, u"Sunniva"_s, u"Anouk"_s,
    };
    return names;
}

const QStringList& lastNames() {
    static const QStringList names = {
        u"O'Brien"_s,      u"D'Arcy"_s,         u"Müller"_s,     u"Øster"_s,    u"Núñez"_s,
        u"Kowalczyk"_s,    u"Lindqvist"_s,      u"Dell'Orto"_s,  u"Ferreira"_s, u"Novák"_s,
        u"Håland"_s,       u"O'Neill"_s,        u"Šimić"_s,      u"Brennan"_s,  u"Göransson"_s,
        u"Dupré"_s,        u"Castaño"_s,        u"Wiśniewska"_s, u"Karlsson"_s, u"L'Heureux"_s,
        u"Jääskeläinen"_s, u"Ó Súilleabháin"_s, u"Moreau"_s,     u"Weiß"_s,     u"Petrović"_s,
        u"Andersen"_s,     u"D'Souza"_s,        u"Fontaine"_s,   u"Çelik"_s,    u"Holm"_s,
        u"Szabó"_s,        u"Vasquez"_s,        u"Ibáñez"_s,     u"Krüger"_s,   u"Marsh"_s,
        u"Rønning"_s,      u"Delacroix"_s,      u"M'Bala"_s,     u"Quinn"_s,    u"Åkesson"_s,
    };
    return names;
}

const QStringList& bandWords() {
    static const QStringList words = {
        u"Wanderers"_s,  u"Nachtfalter"_s, u"Éclairs"_s,  u"Ravens"_s,   u"Señoritas"_s,
        u"Misfits"_s,    u"Lumières"_s,    u"Drifters"_s, u"Sparrows"_s, u"Kraniche"_s,
        u"Comets"_s,     u"Vikingar"_s,    u"Owls"_s,     u"Pirañas"_s,  u"Skylarks"_s,
        u"Fjällrävar"_s, u"Rebels"_s,      u"Dreamers"_s, u"Matadors"_s, u"Sirènes"_s,
    };
    return words;
}

const QStringList& adjectives() {
    static const QStringList words = {
        u"Blue"_s,   u"Silent"_s,   u"Électrique"_s, u"Golden"_s, u"Wild"_s,    u"Broken"_s,
        u"Dunkle"_s, u"Neon"_s,     u"Endless"_s,    u"Frozen"_s, u"Süße"_s,    u"Velvet"_s,
        u"Lost"_s,   u"Hidden"_s,   u"Crimson"_s,    u"Tender"_s, u"Rêveuse"_s, u"Electric"_s,
        u"Paper"_s,  u"Midnight"_s, u"Solar"_s,      u"Wooden"_s, u"Hollow"_s,  u"Bright"_s,
        u"Stille"_s, u"Burning"_s,  u"Distant"_s,    u"Sleepy"_s, u"Naïve"_s,   u"Heavy"_s,
        u"Little"_s, u"Open"_s,     u"Crystal"_s,    u"Sweet"_s,  u"Grand"_s,   u"Quiet"_s,
        u"Rusty"_s,  u"Ancient"_s,  u"Dorada"_s,     u"Modern"_s,
    };
    return words;
}

const QStringList& nouns() {
    static const QStringList words = {
        u"Horizon"_s, u"Garden"_s,  u"Straße"_s,   u"Ocean"_s,    u"Mirror"_s,    u"Été"_s,
        u"Dreams"_s,  u"Fjord"_s,   u"Highway"_s,  u"Lanterns"_s, u"Café"_s,      u"Machine"_s,
        u"Islands"_s, u"Summer"_s,  u"Winter"_s,   u"Shadows"_s,  u"Mountains"_s, u"Rivers"_s,
        u"Heart"_s,   u"Corazón"_s, u"Stars"_s,    u"Kingdom"_s,  u"Echoes"_s,    u"Forest"_s,
        u"Skyline"_s, u"Harbour"_s, u"Signals"_s,  u"Märchen"_s,  u"Waves"_s,     u"Tides"_s,
        u"Letters"_s, u"Voyage"_s,  u"Nights"_s,   u"Colours"_s,  u"Wolves"_s,    u"Żagle"_s,
        u"Σελήνη"_s,  u"Город"_s,   u"Memories"_s, u"Paradise"_s,
    };
    return words;
}

// "Goodbye" is also the rare song term that run() falls back on when no title qualifies.
const QStringList& titleWords() {
    static const QStringList words = {
        u"Don't"_s,     u"Stop"_s,      u"Rock'n'Roll"_s, u"L'été"_s,   u"Can't"_s,
        u"Sleep"_s,     u"Tonight"_s,   u"Ain't"_s,       u"Nobody"_s,  u"O'Clock"_s,
        u"Déjà"_s,      u"Vu"_s,        u"Grüße"_s,       u"Aus"_s,     u"Köln"_s,
        u"Niño"_s,      u"Sørøst"_s,    u"Fjäll"_s,       u"Dancing"_s, u"In"_s,
        u"The"_s,       u"Rain"_s,      u"Sunshine"_s,    u"Baby"_s,    u"Lover"_s,
        u"Glove"_s,     u"Moonlight"_s, u"Boulevard"_s,   u"Żółw"_s,    u"Λύκος"_s,
        u"Москва"_s,    u"Train"_s,     u"Home"_s,        u"Again"_s,   u"Forever"_s,
        u"Yesterday"_s, u"Girl"_s,      u"Boy"_s,         u"Fire"_s,    u"Water"_s,
        u"Kiss"_s,      u"Goodbye"_s,   u"Hello"_s,       u"Run"_s,     u"Away"_s,
        u"Back"_s,      u"To"_s,        u"You"_s,         u"Me"_s,      u"We're"_s,
        u"Young"_s,     u"Old"_s,       u"Song"_s,        u"For"_s,     u"Señor"_s,
        u"Amour"_s,     u"Blues"_s,     u"Waltz"_s,       u"Tango"_s,   u"Reggae"_s,
        u"Medley"_s,    u"Intro"_s,     u"Outro"_s,       u"Reprise"_s, u"Interlude"_s,
        u"Storm"_s,     u"Bridge"_s,    u"Window"_s,      u"Letter"_s,  u"Sky"_s,
        u"Night"_s,     u"Day"_s,       u"Morning"_s,     u"Evening"_s, u"Road"_s,
        u"Street"_s,    u"City"_s,      u"Town"_s,        u"Village"_s, u"Sea"_s,
        u"Island"_s,    u"Mountain"_s,  u"Valley"_s,      u"River"_s,
    };
    return words;
}

const QStringList& cities() {
    static const QStringList names = {
        u"Zürich"_s,   u"Kraków"_s,   u"São Paulo"_s, u"Malmö"_s,  u"Reykjavík"_s,
        u"Montréal"_s, u"Köln"_s,     u"Łódź"_s,      u"Bogotá"_s, u"Ålesund"_s,
        u"Dublin"_s,   u"Göteborg"_s, u"Sevilla"_s,   u"Tromsø"_s, u"Brno"_s,
    };
    return names;
}

const QStringList& fixedAlbums() {
    static const QStringList names = {
        u"Greatest Hits"_s, u"Best Of"_s,  u"Unplugged"_s,   u"B-Sides"_s,
        u"Demos"_s,         u"Rarities"_s, u"Early Years"_s, u"Christmas"_s,
    };
    return names;
}

// Walked in order by cdName() instead of being drawn. "Noël" has to stay in it, as run() names it
// as the common CD term.
const QStringList& cdWords() {
    static const QStringList words = {
        u"Sommerfest"_s,  u"Noël"_s,          u"Café Nights"_s,   u"Roadtrip"_s,
        u"Après-Ski"_s,   u"Fiesta Latina"_s, u"Kids' Songs"_s,   u"Workout"_s,
        u"Jazz Lounge"_s, u"Été Indien"_s,    u"Rock Classics"_s, u"Chill Out"_s,
    };
    return words;
}

// The words repeat with a rising volume number: with 12 words, index 1 gives "Noël Vol. 1" and
// index 13 gives "Noël Vol. 2", since 13 % 12 is 1 and 13 / 12 + 1 is 2.
QString cdName(int cdIndex) {
    const QStringList& words = cdWords();
    return words[cdIndex % words.size()] + u" Vol. "_s +
           QString::number(cdIndex / words.size() + 1);
}

// Names already taken in one folder, compared as the listing compares them.
class NameSet {
public:
    // Returns false and changes nothing when the name is taken. Case folding makes "A.MP3" and
    // "a.mp3" the same name, so the two can't both land in one folder.
    bool take(const QString& name) {
        const QString key = name.toCaseFolded();
        if (m_names.contains(key))
            return false;
        m_names.insert(key);
        return true;
    }

private:
    QSet<QString> m_names;
};

// Good for a single run(): the counters and the random stream go on from where they stand, and the
// plan is moved out at the end.
class Planner {
public:
    Planner(int files, std::uint64_t seed) : m_rng(seed), m_files(files) {
        m_plan.files = files;
        m_plan.seed = seed;
    }

    TreePlan run() {
        // The top folder comes first, with an empty path. It must stay at index 0, where the top
        // songs are added below, and ahead of the folders inside it.
        m_plan.folders.push_back({});
        // Shared by the top songs, the artist folders and the two unsorted folders, because they
        // all lie in the same folder.
        NameSet top;
        // These songs count towards the total. With 0 files there are none, the artist loop is
        // skipped, and only notes.txt and the two empty folders remain.
        const int topSongs = m_files >= 1000 ? 6 : std::min(m_files, 2);
        for (int i = 0; i < topSongs; ++i) {
            const QString name = songFile(artistName(), top);
            m_plan.folders[0].files << name;
            m_plan.topSongs << name;
        }
        m_plan.folders[0].files << u"notes.txt"_s;
        ++m_plan.otherFiles;

        int artistIndex = 0;
        // songFile() raises m_songs and addAlbum() never plans more than are left, so the loop
        // ends at exactly m_files. An artist whose albums all come out empty just leads to another
        // one.
        while (m_songs < m_files) {
            QString artist = artistName();
            // A large collection runs out of plain names: then a
            // double-barrelled one, then one with a band behind it.
            for (int tries = 1; !top.take(artist); ++tries) {
                // The first draw and three redraws are plain, redraws four to six add a second
                // surname, and from the seventh a band follows too, as in "Nina Holm-Marsh & The
                // Owls".
                artist = artistName();
                if (tries > 3)
                    artist += u'-' + m_rng.pick(lastNames());
                if (tries > 6)
                    artist += u" & The "_s + m_rng.pick(bandWords());
            }
            // The first name with an apostrophe once half the songs are planned: for 10000 files,
            // from song 5000 on. The rare song and album terms wait for the same halfway point.
            if (m_rareArtist.isEmpty() && m_songs >= m_files / 2 && artist.contains(u'\''))
                m_rareArtist = artist;
            // Four artists in a row share a CD: artists 0 to 3 get "Sommerfest Vol. 1", 4 to 7 get
            // "Noël Vol. 1".
            const QString cd = cdName(artistIndex / 4);
            m_plan.artists.push_back({artist, cd});
            m_lastCd = cd;
            addFolder(artist, {});

            // A new set for each artist, so two artists may have albums of the same name.
            NameSet albums;
            const int albumCount = 1 + m_rng.below(7);
            for (int a = 0; a < albumCount && m_songs < m_files; ++a)
                addAlbum(artist, albums);
            if (m_rng.percent(5)) { // scans nobody sorted yet
                QString name = u"Artwork"_s;
                if (albums.take(name)) {
                    addFolder(artist + u'/' + name, {});
                    ++m_plan.emptyFolders;
                }
            }
            ++artistIndex;
        }
        for (const QString& name : {u"Incoming"_s, u"Zu sortieren – später"_s}) {
            if (top.take(name)) {
                addFolder(name, {});
                ++m_plan.emptyFolders;
            }
        }

        // In a small tree no name may have qualified, so the last artist stands in, or a fixed
        // word when there are no artists at all.
        if (m_rareArtist.isEmpty())
            m_rareArtist = m_plan.artists.empty() ? u"Nobody"_s : m_plan.artists.back().folder;
        // The common terms are lower case, while the names are planned with "The", "Love" and
        // "Live", so matching those takes a search that ignores case. The kinds point to string
        // literals, which outlive the plan.
        m_plan.artistTerms[0] = {u"the"_s, "common"};
        m_plan.artistTerms[1] = {m_rareArtist, "rare"};
        m_plan.songTerms[0] = {u"love"_s, "common"};
        m_plan.songTerms[1] = {m_rareSong.isEmpty() ? u"Goodbye"_s : m_rareSong, "rare"};
        m_plan.albumTerms[0] = {u"live"_s, "common"};
        m_plan.albumTerms[1] = {m_rareAlbum.isEmpty() ? u"Rarities"_s : m_rareAlbum, "rare"};
        m_plan.cdTerms[0] = {u"Noël"_s, "common"};
        m_plan.cdTerms[1] = {m_lastCd.isEmpty() ? u"Loose"_s : m_lastCd, "rare"};
        // m_plan is a member, so a plain return would copy all its folders and names.
        return std::move(m_plan);
    }

private:
    // About one name in five is a band. The plain names number 20 + 40 * 20 + 40 * 40 = 2420,
    // which is why run() needs longer forms for big trees.
    QString artistName() {
        if (m_rng.percent(20)) {
            if (m_rng.percent(50))
                return u"The "_s + m_rng.pick(bandWords());
            return u"The "_s + m_rng.pick(adjectives()) + u' ' + m_rng.pick(bandWords());
        }
        return m_rng.pick(firstNames()) + u' ' + m_rng.pick(lastNames());
    }

    // One to four words, which may repeat, and at times one "Love" more, so five at most.
    QString title() {
        QStringList words;
        const int count = 1 + m_rng.below(4);
        for (int i = 0; i < count; ++i)
            words << m_rng.pick(titleWords());
        // The + 1 lets the word go at the end as well: three words have the positions 0 to 3.
        if (m_rng.percent(8))
            words.insert(m_rng.below(int(words.size()) + 1), u"Love"_s);
        return words.join(u' ');
    }

    // A song file "[Artist] Title.mp3", its name unique in its folder.
    QString songFile(const QString& artist, NameSet& taken) {
        // Settled before the loop, so a clash redraws the title and the extension but keeps the
        // guest.
        QString shownArtist = artist;
        if (m_rng.percent(10))
            shownArtist += u" feat. "_s + m_rng.pick(firstNames());
        for (;;) {
            const QString t = title();
            const QString extension = m_rng.below(50) == 0 ? u".MP3"_s : u".mp3"_s;
            const QString name = u'[' + shownArtist + u"] "_s + t + extension;
            // Must come before the counters below, or a rejected name would be counted as a song.
            if (!taken.take(name))
                continue;
            if (extension == u".MP3")
                ++m_plan.upperCaseSongs;
            // Two spaces mean three words or more, which makes a chance repeat of the whole title
            // unlikely. The term is the title alone, without artist or extension.
            if (m_rareSong.isEmpty() && m_songs >= m_files / 2 && t.count(u' ') >= 2)
                m_rareSong = t;
            ++m_songs;
            return name;
        }
    }

    // One draw chooses the form: 45% adjective and noun, 12% live, 10% a fixed title, 13% with the
    // artist in front, and 20% with a year from 1960 to 2023.
    QString albumName(const QString& artist) {
        const int kind = m_rng.below(100);
        if (kind < 45)
            return m_rng.pick(adjectives()) + u' ' + m_rng.pick(nouns());
        if (kind < 57)
            return (m_rng.percent(50) ? u"Live at "_s : u"Live in "_s) + m_rng.pick(cities());
        if (kind < 67)
            return m_rng.pick(fixedAlbums());
        if (kind < 80)
            return u'[' + artist + u"] "_s + m_rng.pick(adjectives()) + u' ' + m_rng.pick(nouns());
        return m_rng.pick(nouns()) + u" ("_s + QString::number(1960 + m_rng.below(64)) + u')';
    }

    // Call it only while songs are left to plan: the count below must be at least 1.
    void addAlbum(const QString& artist, NameSet& albums) {
        QString name;
        do {
            name = albumName(artist);
        } while (!albums.take(name));
        // Of the forms albumName() makes, only the one with a year ends in a bracket like this, as
        // in "Ocean (1987)".
        if (m_rareAlbum.isEmpty() && m_songs >= m_files / 2 && name.endsWith(u')'))
            m_rareAlbum = name;

        QStringList files;
        if (m_rng.percent(3)) {
            ++m_plan.emptyFolders;
        } else {
            // Covers this album alone, so the same file name can turn up in another one.
            NameSet taken;
            // 10 to 14 songs, or fewer in the last album: with 5 left to plan, it gets 5.
            const int count = std::min(m_files - m_songs, 10 + m_rng.below(5));
            for (int i = 0; i < count; ++i)
                files << songFile(artist, taken);
            if (m_rng.percent(15)) {
                files << u"cover.jpg"_s;
                ++m_plan.otherFiles;
            }
            if (m_rng.percent(3)) { // a download that never finished
                // first() is a song, because songs are added before the cover and there is at
                // least one. With ".part" at the end the name is no longer a song's, so it counts
                // under otherFiles.
                files << files.first() + u".part"_s;
                ++m_plan.otherFiles;
            }
        }
        addFolder(artist + u'/' + name, files);
    }

    // The parent must have been added already, since WriteTree() makes folders in this order, one
    // level at a time.
    void addFolder(const QString& path, const QStringList& files) {
        m_plan.folders.push_back({path, files});
    }

    Rng m_rng;
    int m_files;
    int m_songs = 0;
    TreePlan m_plan;
    // The three rare terms stay empty until a first match and then keep it; m_lastCd is replaced
    // with every artist.
    QString m_rareArtist, m_rareSong, m_rareAlbum, m_lastCd;
};

// Each folder counts as one entry plus its files, so an album of 12 songs and a cover adds 14. The
// count can reveal a changed plan even when version, size and seed agree.
QString markerText(const TreePlan& plan) {
    qsizetype entries = 0;
    for (const auto& f : plan.folders)
        entries += 1 + f.files.size();
    return u"plinkard-bench tree v%1 files=%2 seed=%3 entries=%4\n"_s.arg(PlanVersion)
        .arg(plan.files)
        .arg(plan.seed)
        .arg(entries);
}

// Call it straight after the failed system call, before anything else can change errno. The three
// texts go in through one arg() call, so a "%1" inside a path is not taken for a placeholder.
[[noreturn]] void fail(const QByteArray& path, const char* what) {
    throw Error(u"Cannot %1 \"%2\": %3"_s.arg(QString::fromLatin1(what), QFile::decodeName(path),
                                              QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

// A new Planner for each call means no random state carries over from an earlier plan.
TreePlan PlanTree(int files, std::uint64_t seed) {
    return Planner(files, seed).run();
}

bool WriteTree(const TreePlan& plan, const QString& root) {
    // Hidden, so the listing leaves it out.
    const QString marker = root + u"/.plinkard-bench-tree"_s;
    const QByteArray expected = markerText(plan).toUtf8();
    {
        // The inner block closes the marker before the folder holding it is removed. Only the
        // marker's bytes are compared; the tree itself is not walked.
        QFile f(marker);
        if (f.open(QIODevice::ReadOnly) && f.readAll() == expected)
            return false;
    }
    // Everything under root goes, whoever put it there, so root must be a folder kept for this
    // tree alone.
    QDir dir(root);
    if (dir.exists() && !dir.removeRecursively())
        throw Error(u"Cannot remove the old tree \"%1\"."_s.arg(root));
    if (!QDir().mkpath(root))
        throw Error(u"Cannot create the folder \"%1\"."_s.arg(root));

    const QByteArray top = QFile::encodeName(root);
    for (const TreePlan::Folder& folder : plan.folders) {
        const QByteArray path =
            folder.path.isEmpty() ? top : top + '/' + QFile::encodeName(folder.path);
        // mkpath() has already made the top folder, so it is skipped here. mkdir() makes one level
        // and fails if the folder exists, so parents must come first and paths must be unique.
        if (!folder.path.isEmpty() && ::mkdir(path.constData(), 0755) != 0)
            fail(path, "create the folder");
        for (const QString& name : folder.files) {
            const QByteArray file = path + '/' + QFile::encodeName(name);
            // With O_EXCL, two planned names that the file system treats as one raise an error
            // instead of quietly leaving a file too few.
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                fail(file, "create the file");
            ::close(fd);
        }
    }
    // Written last, so a run that stops earlier leaves no marker and the next call starts afresh.
    QFile f(marker);
    if (!f.open(QIODevice::WriteOnly) || f.write(expected) != expected.size())
        throw Error(u"Cannot write \"%1\"."_s.arg(marker));
    return true;
}

} // namespace plinkard::bench
