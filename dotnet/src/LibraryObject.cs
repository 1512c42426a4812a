using System;

namespace Pamrix
{
    /// <summary>
    /// A library object named by a handle: a context, a video stream or a view. It owns its
    /// handle: <see cref="Dispose"/> deletes the object in the library (with the GL context it
    /// was made in current), once; afterwards every member but <see cref="IsDisposed"/> throws
    /// <see cref="ObjectDisposedException"/>. Deleting a context disposes its streams and views
    /// as well, as the library deletes them: their later <see cref="Dispose"/> makes no call.
    /// </summary>
    /// <remarks>
    /// There is no finalizer: deleting needs the object's GL context current, which a finalizer
    /// thread does not have. An object that is never disposed is deleted with its context.
    /// Calls on one context and its streams and views must be serialised by the caller.
    /// </remarks>
    public abstract class LibraryObject : IDisposable
    {
        private int _id;

        internal LibraryObject(int id)
        {
            _id = id;
        }

        /// <summary>The library's handle of the object.</summary>
        /// <exception cref="ObjectDisposedException">The object was disposed or deleted with its context.</exception>
        public int Id
        {
            get
            {
                ThrowIfDisposed();
                return _id;
            }
        }

        /// <summary>Whether the object was disposed, or deleted with its context.</summary>
        public bool IsDisposed { get; private set; }

        /// <summary>The handle of the context whose error text belongs to calls on this object.</summary>
        internal abstract int ContextId { get; }

        /// <summary>The handle for a call; throws when the object is disposed.</summary>
        internal int Handle
        {
            get
            {
                ThrowIfDisposed();
                return _id;
            }
        }

        internal void ThrowIfDisposed()
        {
            if (IsDisposed) throw new ObjectDisposedException(GetType().Name, GetType().Name + " " + _id + " is disposed");
        }

        /// <summary>Throws <see cref="PamrixException"/> for a result other than SUCCESS.</summary>
        internal void Check(uint result, string function)
        {
            Checks.Call(result, function, ContextId);
        }

        /// <summary>Deletes the object in the library, once (needs the GL context current).</summary>
        public void Dispose()
        {
            if (IsDisposed) return;
            IsDisposed = true;
            Delete(_id);
        }

        /// <summary>Marks the object deleted without a call: its context deleted it.</summary>
        internal virtual void Invalidate()
        {
            IsDisposed = true;
        }

        /// <summary>Deletes the object named by <paramref name="id"/> in the library.</summary>
        internal abstract void Delete(int id);
    }
}
