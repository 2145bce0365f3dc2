// Block passes over the person-item cells of an iteration.
//
// The steps that evaluate the normal distribution functions and the logarithm
// at every cell do so over a block of cells at a time, with the block forms of
// numeric/vector_math.h: a pass gathers the arguments of a block into a work
// row, one call evaluates them all, and a further pass uses the results.  The
// random draws and the decisions that depend on them stay in a scalar pass
// over the block, cell by cell in the step's own order, so that the stream is
// consumed exactly as a cell-by-cell loop consumes it.
//
// The work rows belong to the work storage of the call (work_storage.h):
// `reals` holds cell_block_real_rows rows of `cells` reals, `codes`
// cell_block_code_rows rows of `cells` integers, each row contiguous.  No step
// keeps anything in them from one call to the next.
#pragma once

#include <algorithm>
#include <cstdint>

#include "numeric/array_view.h"
#include "sampler/person_layout.h"

namespace vk {

// Cells per block: long runs of rows from each column of the cell arrays,
// while the work rows of a block stay in the second-level cache.
inline constexpr index_t cells_per_block = 2048;
inline constexpr index_t cell_block_real_rows = 9;
inline constexpr index_t cell_block_code_rows = 2;

struct CellBlockWork {
  index_t cells = 0;                 // capacity of one row, at least cells_per_block
  MatrixView reals;                  // cells x cell_block_real_rows
  Matrix<std::int32_t> codes;        // cells x cell_block_code_rows

  // Row r (1-based) of the work rows; rows r, r+1, ... follow each other, so
  // row r also starts a run of several rows.
  double* real_row(index_t r) const { return reals.column(r).data(); }
  std::int32_t* code_row(index_t r) const { return codes.column(r).data(); }
};

// The capacity of a row for n_items items: a block of whole persons holds at
// least one person's n_items cells; a multiple of 8 keeps every row aligned as
// the first.
inline index_t cell_block_capacity(index_t n_items) {
  const index_t cells = std::max(cells_per_block, n_items);
  return (cells + 7) / 8 * 8;
}

// Calls visit(first, last) for consecutive pieces of at most `block` rows
// covering rows.first .. rows.last in ascending order (nothing for an empty
// range).
template <class Visit>
void for_each_row_block(RowRange rows, index_t block, Visit&& visit) {
  for (index_t first = rows.first; first <= rows.last; first += block)
    visit(first, std::min<index_t>(first + block - 1, rows.last));
}

}  // namespace vk
