import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.Files;
import java.nio.file.Paths;

// Test helper, locking the way the game does.
//   LockProbe try <file>          exit 0 when FileChannel.tryLock got the lock, 2 when it is busy
//   LockProbe hold <file> <ready> take the lock, create <ready>, hold until standard input ends
public class LockProbe {
  public static void main(String[] args) throws Exception {
    try (RandomAccessFile file = new RandomAccessFile(args[1], "rw"); FileChannel channel = file.getChannel()) {
      if (args[0].equals("try")) {
        FileLock lock = channel.tryLock();
        System.exit(lock == null ? 2 : 0);
      }
      FileLock lock = channel.lock();
      Files.write(Paths.get(args[2]), "ready".getBytes());
      while (System.in.read() >= 0) {
      }
      lock.release();
    }
  }
}
