// A deterministic collection tree for the benchmarks: artist folders holding
// album folders of about 12 songs, a few songs in the top folder, some empty
// folders, about 2% of the songs ending in ".MP3", and names with non-ASCII
// letters and single quotes. The same size and seed give the same tree.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace plinkard::bench {

struct TreePlan {
    struct Folder {
        QString path;      // relative to the top folder, "/"-separated; empty for the top
        QStringList files; // every file in it, songs and others
    };
    struct Artist {
        QString folder; // its folder, relative to the top folder
        QString cd;     // the CD it is imported under in the collection catalogue
    };
    struct Term {
        QString text;
        const char* kind; // "common" or "rare"
    };

    int files = 0; // songs (*.mp3, any letter case)
    std::uint64_t seed = 0;
    std::vector<Folder> folders; // each folder after its parent
    std::vector<Artist> artists;
    QStringList topSongs;   // the songs lying in the top folder
    int upperCaseSongs = 0; // songs ending in ".MP3"
    int otherFiles = 0;     // files that are not songs
    int emptyFolders = 0;

    // Search terms that the tree is known to hold, for each searchable
    // field: a common one and a rare one.
    Term artistTerms[2];
    Term songTerms[2];
    Term albumTerms[2];
    Term cdTerms[2];
};

// Plans the tree of the given number of songs. Nothing is written.
TreePlan PlanTree(int files, std::uint64_t seed);

// Writes the planned tree (empty files) into root, unless a finished tree of
// the same plan is already there; a half-written one is replaced. Returns
// true when it wrote the tree. Throws plinkard::Error when it cannot.
bool WriteTree(const TreePlan& plan, const QString& root);

} // namespace plinkard::bench
