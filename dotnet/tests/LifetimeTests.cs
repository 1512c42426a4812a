using System;
using NUnit.Framework;

namespace Pamrix.Tests
{
    [TestFixture]
    public class LifetimeTests
    {
        [SetUp]
        public void Current()
        {
            GL.MakeCurrent();
        }

        [Test]
        public void DisposingTheContextDisposesItsStreamsViewsAndLentBuffers()
        {
            var context = new Context();
            var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
            var view = context.CreateView(ViewKind.Mercator);
            var buffer = stream.LendFrameBuffer();
            int streamId = stream.Id, viewId = view.Id;
            context.Dispose();

            Assert.IsTrue(stream.IsDisposed);
            Assert.IsTrue(view.IsDisposed);
            Assert.IsFalse(buffer.IsLent);
            // The library deleted them with the context.
            Assert.AreEqual((uint)Result.UnknownHandle, Native.zelvo_pamrix_gl_delete_video_stream(streamId));
            Assert.AreEqual((uint)Result.UnknownHandle, Native.zelvo_pamrix_gl_delete_view_generator(viewId));
            var frame = Camera.Frame();
            Assert.Throws<ObjectDisposedException>(() => buffer.Write(frame.Y, frame.U, frame.V));
            Assert.Throws<ObjectDisposedException>(() => buffer.Release(true));
            Assert.Throws<ObjectDisposedException>(() => stream.LendFrameBuffer());
            Assert.Throws<ObjectDisposedException>(() => { var size = view.Size; });
            Assert.Throws<ObjectDisposedException>(() => context.CreateView(ViewKind.Immersive));
            Assert.Throws<ObjectDisposedException>(() => { var id = context.Id; });
            buffer.Dispose();
            stream.Dispose();
            view.Dispose();
        }

        [Test]
        public void ObjectsDeletedWithTheirContextMakeNoCallOnHandlesReused()
        {
            // Handles are numbered from 1 again once the old ones are gone: a late Dispose of an
            // object its context deleted must not delete the new object that has its number.
            var first = new Context();
            var oldStream = first.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
            var oldView = first.CreateView(ViewKind.Immersive);
            var oldBuffer = oldStream.LendFrameBuffer();
            int oldStreamId = oldStream.Id, oldViewId = oldView.Id;
            first.Dispose();

            using (var second = new Context())
            {
                var stream = second.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
                var view = second.CreateView(ViewKind.Immersive);
                var buffer = stream.LendFrameBuffer();
                Assert.AreEqual(oldStreamId, stream.Id);
                Assert.AreEqual(oldViewId, view.Id);

                oldBuffer.Dispose();
                oldStream.Dispose();
                oldView.Dispose();
                first.Dispose();

                var frame = Camera.Frame();
                buffer.Write(frame.Y, frame.U, frame.V);
                buffer.Release(true);
                view.Resize(32, 16);
                Assert.AreEqual((32, 16), view.Size);
            }
        }

        [TestCase(true)]
        [TestCase(false)]
        public void DisposeOrderOfStreamViewAndContextDoesNotMatter(bool childrenFirst)
        {
            var context = new Context();
            var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
            var view = context.CreateView(ViewKind.Immersive);
            int streamId = stream.Id, viewId = view.Id;
            if (childrenFirst)
            {
                view.Dispose();
                stream.Dispose();
                Assert.AreEqual((uint)Result.UnknownHandle, Native.zelvo_pamrix_gl_delete_view_generator(viewId));
                Assert.AreEqual((uint)Result.UnknownHandle, Native.zelvo_pamrix_gl_delete_video_stream(streamId));
            }
            context.Dispose();
            view.Dispose();
            stream.Dispose();
            context.Dispose();
            Assert.IsTrue(context.IsDisposed && stream.IsDisposed && view.IsDisposed);
        }

        [Test]
        public void AFrameBufferIsWritableOnlyWhileLent()
        {
            using (var context = new Context())
            {
                var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 2);
                var frame = Camera.Frame();
                var buffer = stream.LendFrameBuffer();
                buffer.Write(frame.Y, frame.U, frame.V);
                buffer.Release(true);
                Assert.IsFalse(buffer.IsLent);
                // The mapped memory is gone: a write must be refused before anything touches it.
                Assert.Throws<ObjectDisposedException>(() => buffer.Write(frame.Y, frame.U, frame.V));
                Assert.Throws<ObjectDisposedException>(() => buffer.Release(false));
                buffer.Dispose();

                var unreleased = stream.LendFrameBuffer();
                stream.Dispose();
                Assert.IsFalse(unreleased.IsLent);
                Assert.Throws<ObjectDisposedException>(() => unreleased.Write(frame.Y, frame.U, frame.V));
                unreleased.Dispose();
            }
        }

        [Test]
        public void DisposingAnUnreleasedFrameBufferHandsItBack()
        {
            using (var context = new Context())
            {
                var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
                using (stream.LendFrameBuffer()) { }
                // The stream's only buffer is free again.
                using (var again = stream.LendFrameBuffer()) Assert.IsTrue(again.IsLent);
            }
        }
    }
}
