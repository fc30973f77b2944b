import numpy as np
import numpy.typing as npt

__all__ = ["CompressedArray"]

class CompressedArray:
    """A numpy-compatible array stored in compressed (zstd) form.

    Created by tolvik's scene compiler and texture rasterizer to keep
    large numpy buffers compressed in memory until they are needed
    for GPU upload.  Call :meth:`to_numpy` to decompress on demand.

    Arrays smaller than 4 KB are stored uncompressed to avoid overhead.
    """

    @staticmethod
    def from_float32(data: npt.NDArray[np.float32]) -> CompressedArray:
        """Create a CompressedArray from a 1-D float32 numpy array.

        :param data: A 1-D numpy array of dtype float32, any memory layout.
        :returns: The array, compressed when it holds 4096 bytes or more.
        :raises TypeError: When ``data`` is not a 1-D float32 numpy array.
        """

    @staticmethod
    def from_int32(data: npt.NDArray[np.int32]) -> CompressedArray:
        """Create a CompressedArray from a 1-D int32 numpy array.

        :param data: A 1-D numpy array of dtype int32, any memory layout.
        :returns: The array, compressed when it holds 4096 bytes or more.
        :raises TypeError: When ``data`` is not a 1-D int32 numpy array.
        """

    @staticmethod
    def from_uint8_2d(data: npt.NDArray[np.uint8]) -> CompressedArray:
        """Create a CompressedArray from a 2-D uint8 numpy array.

        :param data: A 2-D numpy array of dtype uint8, read in row-major order.
        :returns: The array with shape [rows, cols].
        :raises TypeError: When ``data`` is not a 2-D uint8 numpy array.
        """

    @staticmethod
    def from_float32_2d(data: npt.NDArray[np.float32]) -> CompressedArray:
        """Create a CompressedArray from a 2-D float32 numpy array.

        :param data: A 2-D numpy array of dtype float32, read in row-major order.
        :returns: The array with shape [rows, cols].
        :raises TypeError: When ``data`` is not a 2-D float32 numpy array.
        """

    def to_numpy(self) -> npt.NDArray[np.float32] | npt.NDArray[np.int32] | npt.NDArray[np.uint8]:
        """Decompress and return a numpy array with the original dtype
        and shape.

        The interpreter lock is released while decompressing.

        :returns: A new numpy array owning the decompressed buffer.
        :raises ValueError: When the payload cannot be decompressed.
        """

    @property
    def compressed_size(self) -> int:
        """Size of the compressed (or raw) payload in bytes."""

    @property
    def uncompressed_size(self) -> int:
        """Size of the original uncompressed data in bytes."""

    @property
    def ratio(self) -> float:
        """Compression ratio (compressed / uncompressed)."""
