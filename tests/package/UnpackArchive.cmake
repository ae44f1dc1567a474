cmake_minimum_required(VERSION 3.25)
# Unpacks ARCHIVE into a fresh folder INTO, as a user unpacks the release.
file(REMOVE_RECURSE ${INTO})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${INTO})
