#include "Platform/MovieWriter.h"

#include "Platform/Error.h"
#include "Platform/MediaModule.h"

namespace {

std::function<std::unique_ptr<MovieWriter>()>& writerFactory() {
    static std::function<std::unique_ptr<MovieWriter>()> f;
    return f;
}

} // namespace

std::unique_ptr<MovieWriter> MovieWriter::create() {
    if (writerFactory()) return writerFactory()();
    return mediaModule().createWriter();
}

void MovieWriter::setFactory(std::function<std::unique_ptr<MovieWriter>()> f) { writerFactory() = std::move(f); }

namespace MovieRepair {

qint64 playableLength(const QString& path, int* fragments) {
    try {
        return mediaModule().playableLength(path, fragments);
    } catch (const AppError&) {
        if (fragments) *fragments = 0;
        return 0;
    }
}

bool salvage(const QString& source, const QString& target, QString* error, double* seconds, std::stop_token stop) {
    if (seconds) *seconds = 0;
    try {
        return mediaModule().salvage(source, target, error, seconds, std::move(stop));
    } catch (const AppError& e) {
        if (error) *error = e.message();
        return false;
    }
}

} // namespace MovieRepair
